// ReadCursorImage over XFixesGetCursorImage, whose pixels are unsigned long (64 bits here), each
// holding one 32-bit premultiplied ARGB value.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/user32/cursor_image.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {

bool ReadCursorImage(const std::string& displayName, CursorImage& image) {
  Display* display = x11::ThreadDisplay(displayName);
  if (display == nullptr) return false;
  x11::InstallXErrorHandler();
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return false;
  // Xlib reports protocol errors through a handler and not the return value, so the trap has to
  // stand before the request and is asked after it.
  x11::XErrorTrap trap(display);
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (cursor == nullptr || trap.Failed()) {
    if (cursor != nullptr) XFree(cursor);
    return false;
  }
  // Nothing in image is written before this point, so a false return leaves it as it was.
  image.serial = cursor->cursor_serial;
  image.name = cursor->name != nullptr ? cursor->name : "";
  image.width = cursor->width;
  image.height = cursor->height;
  image.hotX = cursor->xhot;
  image.hotY = cursor->yhot;
  image.position = POINT{cursor->x, cursor->y};
  image.argb.resize(static_cast<std::size_t>(cursor->width) * cursor->height);
  // Copied one by one because the elements differ in size: a block copy would interleave pixels
  // with the unused upper halves. A 24 x 24 cursor gives 576 values.
  for (std::size_t i = 0; i < image.argb.size(); ++i) image.argb[i] = static_cast<std::uint32_t>(cursor->pixels[i]);
  XFree(cursor);
  return true;
}

}  // namespace brindle::platform
