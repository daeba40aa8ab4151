/*
 * Hands a call to another thread's queue and blocks until it is answered, refused or timed out,
 * running calls sent to this thread in between. Both threads share the SentCall: its atomic state
 * tells the sender how far the call has come, and wakeSender ends the sender's poll so that it
 * looks again.
 */
#include "platform/user32/sent_messages.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/base/win_errors.h"

namespace brindle::platform {

SendOutcome SendToThread(const std::shared_ptr<ThreadQueue>& target, std::function<LRESULT()> call,
                         DWORD timeoutMs, LRESULT& result) {
  const std::shared_ptr<ThreadQueue>& own = CurrentThreadQueue();
  if (target == own) {
    result = call();
    return SendOutcome::kAnswered;
  }
  auto sent = std::make_shared<SentCall>();
  sent->run = std::move(call);
  sent->wakeSender = [own] { own->Wake(); };
  if (!target->AddSent(sent)) return SendOutcome::kThreadEnded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Draining may take a wake meant for this thread's GetMessageW; that loop looks at its
    // queue again before it waits, so nothing posted is missed.
    own->DrainWake();
    own->RunSent();
    const int state = sent->state.load();
    if (state == SentCall::kDone) {
      result = sent->result;
      return SendOutcome::kAnswered;
    }
    if (state == SentCall::kRefused) return SendOutcome::kThreadEnded;
    int waitMs = -1;
    // Only a call that has not begun is timed; after that waitMs stays -1 and poll waits without
    // limit.
    if (timeoutMs != INFINITE && state == SentCall::kWaiting) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        int waiting = SentCall::kWaiting;
        // The exchange settles the race with the target thread: if the state has moved on since it
        // was loaded, the sender goes round again instead of reporting a timeout.
        if (sent->state.compare_exchange_strong(waiting, SentCall::kAbandoned)) return SendOutcome::kTimedOut;
        continue;
      }
      waitMs = static_cast<int>(left.count());
    }
    pollfd descriptor{own->wakeDescriptor(), POLLIN, 0};
    while (poll(&descriptor, 1, waitMs) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace brindle::platform
