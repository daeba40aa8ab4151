// The message queue of one thread that creates windows: its posted messages, its quit request,
// the calls other threads send to its windows, and the descriptor that wakes its GetMessageW.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

// One message sent from another thread: the sender waits until the owning thread has run it.
struct SentCall {
  // kRefused: the owning thread ended before the call ran; kAbandoned: the sender gave up first.
  enum State : int { kWaiting, kRunning, kDone, kRefused, kAbandoned };
  std::function<LRESULT()> run;
  // Wakes the sender once the call is done.
  std::function<void()> wakeSender;
  std::atomic<int> state{kWaiting};
  LRESULT result = 0;
};

class ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  void Post(const MSG& message);
  // Taken before everything queued, as TranslateMessage's characters are.
  void PostFirst(const MSG& message);
  void PostQuit(int code);
  // The next message, or WM_QUIT once the queue is empty and a quit was posted.
  bool TakeNext(MSG& message);

  // Queues a call sent from another thread and wakes this one; false once the thread has ended.
  bool AddSent(const std::shared_ptr<SentCall>& call);
  // Runs the sent calls queued so far, on the owning thread; true when any ran.
  bool RunSent();
  // The owning thread ends: calls still queued complete with 0, later ones are refused.
  void CloseSent();

  int wakeDescriptor() const { return wake_; }
  void Wake();
  void DrainWake();

 private:
  const int wake_;
  std::mutex mutex_;
  std::deque<MSG> messages_;
  bool quit_ = false;
  int quitCode_ = 0;
  std::deque<std::shared_ptr<SentCall>> sent_;
  bool sentClosed_ = false;
};

// The calling thread's queue, made at its first use; its sent calls are refused once the thread
// has ended, while windows of the thread may still hold the queue.
const std::shared_ptr<ThreadQueue>& CurrentThreadQueue();

}  // namespace brindle::platform
