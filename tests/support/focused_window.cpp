#include "tests/support/focused_window.h"

#include <X11/Xlib.h>

namespace brindle::test {

FocusedWindow::FocusedWindow(const std::string& displayName, int width, int height, long eventMask)
    : display_(XOpenDisplay(displayName.c_str())) {
  if (display_ == nullptr) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display_, window_, eventMask | StructureNotifyMask);
  XMapWindow(display_, window_);
  XEvent event;
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

FocusedWindow::~FocusedWindow() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void FocusedWindow::Pointer(int& x, int& y) const {
  Window root, child;
  int windowX = 0, windowY = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

}  // namespace brindle::test
