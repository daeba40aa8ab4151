#include "tests/support/message_log.h"

namespace brindle::test {

void MessageLog::Note(HWND window, UINT message, WPARAM wParam) {
  std::lock_guard lock(mutex_);
  seen_.push_back({window, message, wParam});
}

void MessageLog::Clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

std::vector<SeenMessage> MessageLog::Snapshot() {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool MessageLog::Saw(HWND window, UINT message, WPARAM wParam) {
  std::lock_guard lock(mutex_);
  for (const SeenMessage& seen : seen_) {
    if (seen.window == window && seen.message == message && seen.wParam == wParam) return true;
  }
  return false;
}

int MessageLog::Count(UINT message, WPARAM wParam) {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const SeenMessage& seen : seen_) count += seen.message == message && seen.wParam == wParam;
  return count;
}

MessageLog& TestMessageLog() {
  static auto* log = new MessageLog();
  return *log;
}

}  // namespace brindle::test
