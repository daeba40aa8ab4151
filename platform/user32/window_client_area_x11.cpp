// The X side of window placement, visibility and the window manager's work area.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/user32/window_state.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }

}  // namespace

void PlaceXWindow(XWindowId window, int x, int y, int width, int height) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  // X has no empty windows: a zero side is kept at one pixel.
  XMoveResizeWindow(display, static_cast<Window>(window), x, y, static_cast<unsigned>(std::max(1, width)),
                    static_cast<unsigned>(std::max(1, height)));
  XFlush(display);
}

void ShowXWindow(XWindowId window, bool shown) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  if (shown) {
    XMapWindow(display, static_cast<Window>(window));
  } else {
    XUnmapWindow(display, static_cast<Window>(window));
  }
  XSync(display, False);
}

std::optional<RECT> XNetWorkArea() {
  ::Display* display = Shared();
  if (display == nullptr) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::optional<RECT> area;
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                         &actualType, &actualFormat, &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (actualFormat == 32 && count >= 4) {
      const auto* values = reinterpret_cast<const long*>(data);
      area = RECT{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]), static_cast<LONG>(values[0] + values[2]),
                  static_cast<LONG>(values[1] + values[3])};
    }
    XFree(data);
  }
  return area;
}

}  // namespace brindle::platform
