#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/user32/send_input_backend.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {

bool InjectRelativeMotion(const std::string& display, int dx, int dy) {
  if (display.empty()) return false;
  Display* connection = x11::SharedDisplay(display);
  if (connection == nullptr) return false;
  x11::SharedDisplayLock lock(connection);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor)) return false;
  XTestFakeRelativeMotionEvent(connection, dx, dy, CurrentTime);
  XFlush(connection);
  return true;
}

}  // namespace brindle::platform
