// An X client of a test's own: a window over the top-left of the screen, mapped and given the
// keyboard focus, whose connection reads the events SendInput makes the way applications do.
#pragma once

#include <string>

struct _XDisplay;

namespace brindle::test {

class FocusedWindow {
 public:
  // `eventMask`: the X event mask the window selects (StructureNotifyMask is added).
  FocusedWindow(const std::string& displayName, int width, int height, long eventMask);
  ~FocusedWindow();
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  bool ok() const { return display_ != nullptr; }
  _XDisplay* display() const { return display_; }
  // Where the pointer stands on the root window.
  void Pointer(int& x, int& y) const;

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
};

}  // namespace brindle::test
