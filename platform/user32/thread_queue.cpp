/*
 * Posting threads change the queue under the mutex and then write to an eventfd, so the owning
 * thread can sleep in a poll on one descriptor and still notice posts, quits and sent calls. The
 * owner should drain that descriptor before it looks at the queues: draining afterwards could
 * swallow the wake of an entry it has not seen. Callbacks run with the mutex released.
 */
#include "platform/user32/thread_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brindle::platform {

ThreadQueue::ThreadQueue() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadQueue::~ThreadQueue() {
  if (wake_ >= 0) close(wake_);
}

void ThreadQueue::Post(const MSG& message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  Wake();
}

void ThreadQueue::PostFirst(const MSG& message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_front(message);
  }
  Wake();
}

void ThreadQueue::PostQuit(int code) {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    quitCode_ = code;
  }
  Wake();
}

bool ThreadQueue::TakeNext(MSG& message) {
  std::lock_guard lock(mutex_);
  if (!messages_.empty()) {
    message = messages_.front();
    messages_.pop_front();
    return true;
  }
  // Quit is a flag, so messages posted after PostQuit still come out first, and two PostQuit calls
  // before it is taken give one WM_QUIT with the later code.
  if (quit_) {
    quit_ = false;
    message = MSG{};
    message.message = WM_QUIT;
    message.wParam = static_cast<WPARAM>(quitCode_);
    return true;
  }
  return false;
}

bool ThreadQueue::AddSent(const std::shared_ptr<SentCall>& call) {
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock CloseSent sets it under, so a call is either in the deque CloseSent
    // empties or refused here, and no sender waits on a stranded call.
    if (sentClosed_) return false;
    sent_.push_back(call);
  }
  Wake();
  return true;
}

bool ThreadQueue::RunSent() {
  bool ran = false;
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard lock(mutex_);
      if (sent_.empty()) return ran;
      call = std::move(sent_.front());
      sent_.pop_front();
    }
    // A sender that gave up before the call began has already returned.
    int waiting = SentCall::kWaiting;
    if (!call->state.compare_exchange_strong(waiting, SentCall::kRunning)) continue;
    // The call runs without the lock: a window procedure may send, post or pump messages itself.
    call->result = call->run();
    // Stored after the result, so a sender that reads kDone also reads the finished result.
    call->state.store(SentCall::kDone);
    call->wakeSender();
    ran = true;
  }
}

void ThreadQueue::CloseSent() {
  std::deque<std::shared_ptr<SentCall>> left;
  {
    std::lock_guard lock(mutex_);
    sentClosed_ = true;
    left.swap(sent_);
  }
  for (const auto& call : left) {
    int waiting = SentCall::kWaiting;
    if (!call->state.compare_exchange_strong(waiting, SentCall::kRefused)) continue;
    call->wakeSender();
  }
}

void ThreadQueue::Wake() {
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void ThreadQueue::DrainWake() {
  std::uint64_t count = 0;
  // The first read returns the whole count and resets it, the next fails because the descriptor is
  // non-blocking: three wakes read as 3, then the loop ends.
  while (read(wake_, &count, sizeof count) > 0) {
  }
}

namespace {

// Refuses the thread's sent calls when it ends: nothing would run them any more.
struct ThreadQueueHolder {
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  ~ThreadQueueHolder() { queue->CloseSent(); }
};

}  // namespace

const std::shared_ptr<ThreadQueue>& CurrentThreadQueue() {
  thread_local ThreadQueueHolder holder;
  return holder.queue;
}

}  // namespace brindle::platform
