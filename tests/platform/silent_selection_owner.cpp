#include "tests/platform/silent_selection_owner.h"

#include <X11/Xlib.h>

namespace brindle::test {

SilentSelectionOwner::SilentSelectionOwner(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  display_ = display;
  if (display == nullptr) return;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  owns_ = XGetSelectionOwner(display, clipboard) == window;
  XSync(display, False);
}

SilentSelectionOwner::~SilentSelectionOwner() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace brindle::test
