/*
 * Turns a RandR screen change into WM_DISPLAYCHANGE for the top-level windows of the calling
 * thread. Windows must be noted first: the first one on a connection subscribes to the root
 * window's change events. The translation later builds one message per noted window. All state is
 * per thread, so these functions must run on the thread that owns the connection.
 */
#include "platform/user32/window_display_change_x11.h"

#include <X11/extensions/Xrandr.h>

#include <set>

#include "platform/user32/winuser_window_input.h"

namespace brindle::platform {
namespace {

// The thread's own connection and the top-level windows made on it.
struct ThreadWindows {
  ::Display* display = nullptr;
  int randrEventBase = -1;  // -1: no RandR on the server
  std::set<XWindowId> windows;
};

// Being thread-local, the record needs no lock.
ThreadWindows& Current() {
  thread_local ThreadWindows windows;
  return windows;
}

// The framebuffer's bits per pixel at the screen's depth, as Windows reports the desktop's
// colour depth (32 for 24-bit colour).
int BitsPerPixel(::Display* display) {
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int bits = depth;
  int count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
    for (int i = 0; i < count; ++i) {
      if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    }
    XFree(formats);
  }
  return bits;
}

}  // namespace

void NoteThreadTopLevelWindow(::Display* display, XWindowId window) {
  ThreadWindows& current = Current();
  if (current.display != display) {
    // A different connection starts a fresh record, dropping windows noted on the previous one.
    current = ThreadWindows{display};
    int errorBase = 0;
    if (XRRQueryExtension(display, &current.randrEventBase, &errorBase)) {
      XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
    } else {
      current.randrEventBase = -1;
    }
  }
  current.windows.insert(window);
}

void ForgetThreadTopLevelWindow(XWindowId window) { Current().windows.erase(window); }

std::vector<PostedWindowMessage> TranslateXDisplayChange(::Display* display, XEvent& event) {
  std::vector<PostedWindowMessage> messages;
  const ThreadWindows& current = Current();
  if (current.display != display || current.randrEventBase < 0 ||
      event.type != current.randrEventBase + RRScreenChangeNotify) {
    return messages;
  }
  // Xlib caches the screen size and refreshes it only through this call.
  XRRUpdateConfiguration(&event);
  const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
  // Width in the low word, height in the high word: 1920 by 1080 packs to 0x04380780.
  const auto size = static_cast<std::int64_t>((change.width & 0xFFFF) | ((change.height & 0xFFFF) << 16));
  const auto bits = static_cast<std::uint64_t>(BitsPerPixel(display));
  for (XWindowId window : current.windows) messages.push_back({window, WM_DISPLAYCHANGE, bits, size});
  return messages;
}

}  // namespace brindle::platform
