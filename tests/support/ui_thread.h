// A thread with a message loop of its own for tests of windows: its windows are made and
// questioned on it, as Windows requires, while the test drives the display from outside.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/windows.h"

namespace brindle::test {

class UiThread {
 public:
  UiThread();
  // Ends the loop and joins the thread; the test destroys its own windows before.
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `work` on the thread and waits for it (at most 10 s; false when it did not finish).
  bool Run(const std::function<void()>& work);
  // Messages of this window and its children go through IsDialogMessageW first.
  void SetDialog(HWND dialog) { dialog_ = dialog; }

 private:
  void Loop();

  std::atomic<HWND> helper_{nullptr};
  std::atomic<HWND> dialog_{nullptr};
  std::thread thread_;
};

}  // namespace brindle::test
