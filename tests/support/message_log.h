// The messages a test's window procedures saw, for tests that drive windows from outside: one log
// for the program, written on the windows' threads and read on the test's.
#pragma once

#include <mutex>
#include <vector>

#include "platform/windows.h"

namespace brindle::test {

struct SeenMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
};

class MessageLog {
 public:
  void Note(HWND window, UINT message, WPARAM wParam);
  void Clear();
  std::vector<SeenMessage> Snapshot();
  bool Saw(HWND window, UINT message, WPARAM wParam);
  // How often the message came with that wParam, to any window.
  int Count(UINT message, WPARAM wParam);

 private:
  std::mutex mutex_;
  std::vector<SeenMessage> seen_;
};

MessageLog& TestMessageLog();

}  // namespace brindle::test
