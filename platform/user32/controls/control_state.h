// Each system control's own state, kept beside the window (as Windows keeps it in the class's
// extra bytes) and dropped at WM_NCDESTROY. Touched only on the window's thread.
#pragma once

#include <map>
#include <mutex>

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

template <typename State>
class ControlStates {
 public:
  State& Of(HWND window) {
    std::lock_guard lock(mutex_);
    return states_[window];
  }
  void Forget(HWND window) {
    std::lock_guard lock(mutex_);
    states_.erase(window);
  }

 private:
  std::mutex mutex_;
  std::map<HWND, State> states_;
};

// Whether focus rectangles show in the window's top level (set once the keyboard moved the
// focus there, dialog_navigation.cpp).
bool KeyboardCuesShown(HWND window);
void ForgetKeyboardCues(HWND window);
// A control's notification to its parent: WM_COMMAND with the id and the code.
void NotifyParent(HWND control, WORD code);

}  // namespace brindle::platform
