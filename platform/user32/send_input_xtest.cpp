#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <mutex>
#include <set>

#include "platform/user32/scan_code_keymap.h"
#include "platform/user32/send_input_backend.h"
#include "platform/user32/text_keys_xtest.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {
namespace {

// Absolute coordinates 0..65535 span the root from its first to its last pixel. Rounding lands
// every pixel exactly whether the caller's forward formula truncated or rounded, up to 32,768
// pixels; floor(a x size / 65536) would miss some (27 of 1,920 columns).
int AbsoluteToPixel(int absolute, int size) {
  return static_cast<int>(std::lround(static_cast<double>(absolute) * (size - 1) / 65535.0));
}

void InjectKey(Display* display, int linuxKey, bool down) {
  if (linuxKey == 0) return;  // a key this keyboard does not have: nothing to press
  XTestFakeKeyEvent(display, static_cast<unsigned>(linuxKey + kXKeycodeOffset), down ? True : False, CurrentTime);
}

void InjectOne(Display* display, const std::string& name, const XInputEvent& event) {
  switch (event.kind) {
    case XInputEvent::Kind::kRelativeMotion:
      XTestFakeRelativeMotionEvent(display, event.x, event.y, CurrentTime);
      return;
    case XInputEvent::Kind::kAbsoluteMotion: {
      const int screen = DefaultScreen(display);
      XTestFakeMotionEvent(display, screen, AbsoluteToPixel(event.x, DisplayWidth(display, screen)),
                           AbsoluteToPixel(event.y, DisplayHeight(display, screen)), CurrentTime);
      return;
    }
    case XInputEvent::Kind::kButton:
      XTestFakeButtonEvent(display, static_cast<unsigned>(event.button), event.down ? True : False, CurrentTime);
      return;
    case XInputEvent::Kind::kScanKey:
      InjectKey(display, LinuxKeyForScanCode(event.scanCode), event.down);
      return;
    case XInputEvent::Kind::kPauseKey:
      InjectKey(display, kLinuxKeyPause, event.down);
      return;
    case XInputEvent::Kind::kCodePoint:
      TypeCodePoint(display, name, event.codePoint);
      return;
  }
}

// XTestQueryExtension is a round trip to the server; a connection's answer does not change, so
// it is asked once per connection. Called with the connection's lock held.
bool HasXTest(Display* display) {
  static std::mutex mutex;
  static std::set<Display*> known;
  std::lock_guard lock(mutex);
  if (known.contains(display)) return true;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) return false;
  known.insert(display);
  return true;
}

}  // namespace

bool InjectXInput(const std::string& name, const std::vector<XInputEvent>& events) {
  if (name.empty()) return false;
  Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return false;
  x11::SharedDisplayLock lock(display);
  if (!HasXTest(display)) return false;
  for (const XInputEvent& event : events) InjectOne(display, name, event);
  XFlush(display);
  return true;
}

}  // namespace brindle::platform
