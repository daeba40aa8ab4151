// X pointer and key events as window messages: buttons, the wheel, motion, leaving and keys with
// their virtual-key codes and repeat bit.
#include "platform/user32/window_input_x11.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <set>

#include "platform/user32/window_input_state.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {
namespace {

::Display* OwnConnection() { return x11::ThreadDisplay(x11::ConsoleDisplayName()); }

// Expects the unshifted keysym, so one physical key keeps one code whether or not Shift is held; 0
// means that the key has no virtual key here.
int VirtualKey(KeySym symbol) {
  // Letter codes are the capital ASCII letters for both cases: XK_c is two past XK_a and gives
  // 'C', 0x43.
  if (symbol >= XK_a && symbol <= XK_z) return static_cast<int>('A' + (symbol - XK_a));
  if (symbol >= XK_A && symbol <= XK_Z) return static_cast<int>('A' + (symbol - XK_A));
  if (symbol >= XK_0 && symbol <= XK_9) return static_cast<int>('0' + (symbol - XK_0));
  // The function key codes run on from 0x70, so F5 gives 0x74.
  if (symbol >= XK_F1 && symbol <= XK_F12) return 0x70 + static_cast<int>(symbol - XK_F1);
  switch (symbol) {
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_space: return VK_SPACE;
    case XK_Escape: return VK_ESCAPE;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    // Left and right keys share the generic code, the one GetKeyState combines with the modifier
    // flags.
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_End:
    case XK_KP_End: return VK_END;
    default: break;
  }
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(symbol - XK_KP_0);
  // The punctuation keys of a US layout, so that they reach TranslateMessage.
  switch (symbol) {
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

// Keys held down on this thread's connection: a second press without a release is a repeat.
std::set<unsigned>& HeldKeys() {
  // Kept per thread because each thread reads its own connection, and by key code so that a
  // release matches its press whatever keysym the key has.
  thread_local std::set<unsigned> held;
  return held;
}

// Each coordinate keeps its low 16 bits, so negative ones survive: (-5, 10) packs to 0x000AFFFB,
// and GET_X_LPARAM sign-extends 0xFFFB back to -5.
LPARAM ClientPoint(int x, int y) { return MAKELPARAM(x, y); }

}  // namespace

// By default X reports a repeat as a release and a press, which would empty HeldKeys each time and
// hide the repeat from TranslateXInput.
void PrepareXInput(::Display* display) {
  thread_local ::Display* prepared = nullptr;
  if (prepared == display) return;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  prepared = display;
}

std::optional<PostedWindowMessage> TranslateXInput(XEvent& event) {
  switch (event.type) {
    case ButtonPress: {
      const XButtonEvent& button = event.xbutton;
      NoteModifierState((button.state & ShiftMask) != 0, (button.state & ControlMask) != 0);
      // X reports a wheel notch as a press and release of button 4 or 5; the press makes the
      // message and the release is dropped below.
      if (button.button == Button4 || button.button == Button5) {
        const int delta = button.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
        // The delta goes in the high word. Casting through 16 bits stops the sign from spreading:
        // -120 becomes 0xFF88 and wParam 0xFF880000. The position is the root one, as
        // WM_MOUSEWHEEL uses screen coordinates.
        return PostedWindowMessage{button.window, WM_MOUSEWHEEL,
                                   static_cast<std::uint64_t>(static_cast<std::uint16_t>(delta)) << 16,
                                   ClientPoint(button.x_root, button.y_root)};
      }
      if (button.button != Button1) return std::nullopt;
      return PostedWindowMessage{button.window, WM_LBUTTONDOWN, 0, ClientPoint(button.x, button.y)};
    }
    case ButtonRelease: {
      const XButtonEvent& button = event.xbutton;
      NoteModifierState((button.state & ShiftMask) != 0, (button.state & ControlMask) != 0);
      if (button.button != Button1) return std::nullopt;
      return PostedWindowMessage{button.window, WM_LBUTTONUP, 0, ClientPoint(button.x, button.y)};
    }
    case MotionNotify:
      return PostedWindowMessage{event.xmotion.window, WM_MOUSEMOVE, 0, ClientPoint(event.xmotion.x, event.xmotion.y)};
    case LeaveNotify:
      // Starting or ending a pointer grab also produces crossing events, though the pointer has
      // not moved out of the window.
      if (event.xcrossing.mode != NotifyNormal) return std::nullopt;
      return PostedWindowMessage{event.xcrossing.window, WM_MOUSELEAVE, 0, 0};
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& key = event.xkey;
      // X gives the modifiers as they were before this event, so a press of Shift itself does not
      // show here; NoteKeyState below records it.
      NoteModifierState((key.state & ShiftMask) != 0, (key.state & ControlMask) != 0);
      // Index 0 is the unshifted keysym: Shift+1 stays '1' and does not become an exclamation
      // mark.
      const int virtualKey = VirtualKey(XLookupKeysym(&key, 0));
      const bool press = event.type == KeyPress;
      bool repeat = false;
      if (press) {
        // Inserting fails when the key code is already held, which marks the press as a repeat.
        repeat = !HeldKeys().insert(key.keycode).second;
      } else {
        HeldKeys().erase(key.keycode);
      }
      NoteKeyState(virtualKey, press);
      if (virtualKey == 0) return std::nullopt;
      // Bit 30: the key was already down (an auto-repeat); bit 31: a release; the scan-code byte
      // carries the X key code, from which TranslateMessage reads the character.
      const std::int64_t flags =
          (repeat ? (1LL << 30) : 0) | (press ? 0 : (1LL << 31)) | (static_cast<std::int64_t>(key.keycode & 0xFF) << 16) | 1;
      // For key code 38 (0x26) the first press gives 0x00260001, a repeat 0x40260001 and a release
      // 0x80260001, which the 32-bit cast makes negative.
      return PostedWindowMessage{key.window, static_cast<std::uint32_t>(press ? WM_KEYDOWN : WM_KEYUP),
                                 static_cast<std::uint64_t>(virtualKey), static_cast<std::int32_t>(flags)};
    }
    default:
      return std::nullopt;
  }
}

// Fails when the server refuses the grab, for instance because the window is not viewable or
// another client holds the pointer.
bool GrabXPointer(XWindowId window) {
  ::Display* display = OwnConnection();
  if (display == nullptr) return false;
  x11::SharedDisplayLock lock(display);
  // With owner_events False, the selected pointer events are reported relative to this window even
  // over other windows, so a drag or capture can see coordinates outside it.
  const int result = XGrabPointer(display, static_cast<Window>(window), False,
                                  ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime);
  XFlush(display);
  return result == GrabSuccess;
}

// The server ignores this when the client holds no grab, so ReleaseCapture can call it without a
// captured window.
void UngrabXPointer() {
  ::Display* display = OwnConnection();
  if (display == nullptr) return;
  x11::SharedDisplayLock lock(display);
  XUngrabPointer(display, CurrentTime);
  // The request has no reply to wait for; left in Xlib's buffer, it would keep the pointer
  // grabbed.
  XFlush(display);
}

}  // namespace brindle::platform
