/*
 * Reads and moves the X pointer and checks whether a captured frame shows it. Each read or warp
 * opens its own Display and closes it on return, so calls share no connection. PointerPixelsShown
 * never contacts a server: it lays an XPointer read earlier over the frame and counts matches and
 * misses.
 */
#include "tests/capture/wgc/x_pointer_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>

namespace brindle::test {
namespace {

using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

Connection Open(const std::string& display) { return Connection(XOpenDisplay(display.c_str()), &XCloseDisplay); }

}  // namespace

XPointer ReadXPointer(const std::string& display) {
  XPointer pointer;
  Connection client = Open(display);
  if (!client) return pointer;
  XFixesCursorImage* image = XFixesGetCursorImage(client.get());
  if (image == nullptr) return pointer;
  // XFixes gives the hotspot's root position, so the hotspot offset is taken off: a pointer at x
  // 100 with xhot 4 has its left edge at 96. Near the root's edge, left or top can be negative.
  pointer = {image->x - image->xhot, image->y - image->yhot, image->width, image->height, {}};
  // XFixes hands each 32-bit pixel in an unsigned long.
  for (int i = 0; i < image->width * image->height; ++i) {
    pointer.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
  }
  XFree(image);
  return pointer;
}

bool WarpXPointer(const std::string& display, int x, int y) {
  Connection client = Open(display);
  if (!client) return false;
  XWarpPointer(client.get(), None, DefaultRootWindow(client.get()), 0, 0, 0, 0, x, y);
  // XWarpPointer only queues the request; the round trip makes the server handle it before this
  // connection closes.
  XSync(client.get(), False);
  return true;
}

int PointerPixelsShown(const XPointer& pointer, const std::vector<std::uint32_t>& frame, int width, int height,
                       std::uint32_t screen, int* wrong) {
  int shown = 0;
  *wrong = 0;
  for (int y = 0; y < pointer.height; ++y) {
    for (int x = 0; x < pointer.width; ++x) {
      const int frameX = pointer.left + x, frameY = pointer.top + y;
      if (frameX < 0 || frameY < 0 || frameX >= width || frameY >= height) continue;
      const std::uint32_t cursor = pointer.argb[static_cast<std::size_t>(y) * pointer.width + x];
      const std::uint32_t seen = frame[static_cast<std::size_t>(frameY) * width + frameX];
      const std::uint32_t alpha = cursor >> 24;
      if (alpha == 0xff && seen == cursor) {
        ++shown;
      } else if ((alpha == 0xff || alpha == 0) && seen != screen) {
        ++*wrong;
      }
    }
  }
  return shown;
}

}  // namespace brindle::test
