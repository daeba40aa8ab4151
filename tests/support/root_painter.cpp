/*
 * Fills a rectangle of the root window over a short-lived X connection of its own.
 */
#include "tests/support/root_painter.h"

#include <X11/Xlib.h>

namespace brindle::test {

bool FillRootRect(const std::string& display, int x, int y, unsigned width, unsigned height, unsigned long rgb) {
  Display* painter = XOpenDisplay(display.c_str());
  if (painter == nullptr) return false;
  GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);
  XSetForeground(painter, gc, rgb);
  XFillRectangle(painter, DefaultRootWindow(painter), gc, x, y, width, height);
  XFreeGC(painter, gc);
  // Xlib buffers requests; this sends them and waits until the server has processed them.
  XSync(painter, False);
  XCloseDisplay(painter);
  return true;
}

}  // namespace brindle::test
