// The X tree under a point and up to the root, asked on the shared connection under its lock
// and an error trap: the windows belong to other clients and may vanish at any time.
#include <X11/Xlib.h>

#include "platform/user32/window_tree_backend.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }

}  // namespace

XWindowId XRootWindow() {
  ::Display* display = Shared();
  if (display == nullptr) return 0;
  x11::SharedDisplayLock lock(display);
  return DefaultRootWindow(display);
}

XWindowId XDeepestWindowAt(int x, int y) {
  ::Display* display = Shared();
  if (display == nullptr) return 0;
  x11::InstallXErrorHandler();
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  Window current = root;
  int fromX = x;
  int fromY = y;
  Window from = root;
  // XTranslateCoordinates names the mapped child that holds the point, level by level.
  for (int depth = 0; depth < 64; ++depth) {
    Window child = None;
    int toX = 0;
    int toY = 0;
    if (!XTranslateCoordinates(display, from, current, fromX, fromY, &toX, &toY, &child) || child == None) break;
    from = current;
    fromX = toX;
    fromY = toY;
    current = child;
  }
  if (trap.Failed()) return root;
  return current;
}

std::optional<XWindowId> XParentWindow(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr) return std::nullopt;
  x11::InstallXErrorHandler();
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  const Status status = XQueryTree(display, static_cast<Window>(window), &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  if (trap.Failed() || status == 0) return std::nullopt;
  return parent;
}

}  // namespace brindle::platform
