// The X side of window placement, visibility and the window manager's work area.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/user32/window_state.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"
#include "platform/x11/x_property.h"

namespace brindle::platform {
namespace {

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }

}  // namespace

// Does nothing without a display or with a zero window id. The connection is shared between
// threads, so the lock is taken before the first request.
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
  // Waits until the server has handled the request. An error over a window that has just vanished
  // then arrives while the trap is still in scope.
  XSync(display, False);
}

std::optional<RECT> XNetWorkArea() {
  ::Display* display = Shared();
  if (display == nullptr) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  const std::optional<x11::Property32> read = x11::ReadProperty32(
      display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 4);
  // A window manager need not publish the property, and a short one can't be turned into a
  // rectangle; callers must handle the empty answer.
  if (!read || read->items.size() < 4) return std::nullopt;
  const std::vector<long>& v = read->items;
  // The property gives x, y, width and height, while RECT wants the far edges: 0, 27, 1920, 1053
  // becomes left 0, top 27, right 1920, bottom 1080.
  return RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
              static_cast<LONG>(v[1] + v[3])};
}

}  // namespace brindle::platform
