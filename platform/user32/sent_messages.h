// Messages sent to a window of another thread of this process, as SendMessageW carries them: the
// sender queues the call for the window's thread and waits, running the calls other threads send
// to its own windows meanwhile (so two threads sending to each other do not lock up); the window's
// thread runs them ahead of its posted messages, inside GetMessageW and while it sends itself.
#pragma once

#include <functional>
#include <memory>

#include "platform/user32/thread_queue.h"

namespace brindle::platform {

enum class SendOutcome {
  kAnswered,
  kThreadEnded,  // the thread had ended, or ended before the call ran
  kTimedOut,     // the limit passed before the call began
};

// Runs `call` on the thread that owns `target` and waits for its result; at once when that is the
// calling thread. timeoutMs may be INFINITE; a call that began is always waited for.
SendOutcome SendToThread(const std::shared_ptr<ThreadQueue>& target, std::function<LRESULT()> call,
                         DWORD timeoutMs, LRESULT& result);

// SendMessageW with a limit: the window's procedure on its own thread. kThreadEnded also for a
// window that is not this process's or is destroyed before its thread takes the message.
SendOutcome SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                         LRESULT& result);

// The queue of the thread that created one of this process's windows; null for another
// process's window or none.
std::shared_ptr<ThreadQueue> WindowThreadQueue(HWND window);

}  // namespace brindle::platform
