// X events about a whole window: focus changes (activation), the window manager's close
// request, and the keyboard's characters for WM_CHAR.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <map>
#include <string>

#include "platform/user32/window_input_x11.h"
#include "platform/user32/winuser_activation.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }

// Latin-1 keysyms are their own code points; keysyms from 0x01000000 carry one directly.
char16_t KeysymCharacter(KeySym symbol) {
  // The gap from 0x7F to 0x9F is left out, since those Latin-1 positions are control codes and not
  // printable characters.
  if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF)) return static_cast<char16_t>(symbol);
  // The upper bound keeps the result within one char16_t: 0x010020AC gives 0x20AC, while a keysym
  // above 0x0100FFFF falls through and ends as 0, no character.
  if (symbol >= 0x01000100 && symbol <= 0x0100FFFF) return static_cast<char16_t>(symbol - 0x01000000);
  // These keysyms lie outside both ranges above, so the control characters WM_CHAR carries for
  // them are listed by hand; Enter gives a carriage return, not a line feed.
  switch (symbol) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    default: break;
  }
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return static_cast<char16_t>(u'0' + (symbol - XK_KP_0));
  return 0;
}

}  // namespace

std::optional<PostedWindowMessage> TranslateXWindowEvent(::Display* display, XEvent& event) {
  switch (event.type) {
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& focus = event.xfocus;
      // Focus moving inside the window, following the pointer, or a keyboard grab's round trip
      // is no change of the active window.
      if (focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed) return std::nullopt;
      if (focus.detail == NotifyInferior || focus.detail == NotifyPointer || focus.detail == NotifyPointerRoot ||
          focus.detail == NotifyDetailNone) {
        return std::nullopt;
      }
      // The window's own view of the focus may already be out of date here: RouteInputMessage
      // compares an activation with FocusedXWindow and drops it when they differ.
      return PostedWindowMessage{focus.window, WM_ACTIVATE,
                                 static_cast<std::uint64_t>(event.type == FocusIn ? WA_ACTIVE : WA_INACTIVE), 0};
    }
    case ClientMessage: {
      // The format must be 32 before data.l may be read as longs.
      if (event.xclient.message_type != XInternAtom(display, "WM_PROTOCOLS", False) || event.xclient.format != 32) {
        return std::nullopt;
      }
      // The first long names the protocol; other WM_PROTOCOLS messages are ignored.
      if (static_cast<Atom>(event.xclient.data.l[0]) != XInternAtom(display, "WM_DELETE_WINDOW", False)) {
        return std::nullopt;
      }
      // Nothing is destroyed here: the message leaves it to the window procedure whether the
      // window closes.
      return PostedWindowMessage{event.xclient.window, WM_CLOSE, 0, 0};
    }
    default:
      return std::nullopt;
  }
}

// True means that the server took both requests without an error, not that the window still has
// the focus when the caller looks.
bool RaiseAndFocusXWindow(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return false;
  x11::SharedDisplayLock lock(display);
  // The window may belong to another client and vanish at any point, and Xlib's default handler
  // ends the process on such an error.
  x11::XErrorTrap trap(display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) == 0 || trap.Failed()) return false;
  // Focusing a window that is not viewable is a BadMatch error, so such a window is turned down
  // before it is raised.
  if (attributes.map_state != IsViewable) return false;
  XRaiseWindow(display, static_cast<Window>(window));
  XSetInputFocus(display, static_cast<Window>(window), RevertToParent, CurrentTime);
  // Neither request has a reply; the round trip brings back their errors before the trap is asked.
  XSync(display, False);
  return !trap.Failed();
}

XWindowId FocusedXWindow() {
  ::Display* display = Shared();
  if (display == nullptr) return 0;
  x11::SharedDisplayLock lock(display);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Both values are markers and not windows, so callers get 0 for "no window has the focus".
  if (focus == None || focus == PointerRoot) return 0;
  return focus;
}

void DefineXCursor(XWindowId window, const std::string& name) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return;
  const struct {
    const char* name;
    unsigned shape;
  } shapes[] = {{"left_ptr", XC_left_ptr},           {"xterm", XC_xterm},
                {"hand2", XC_hand2},                 {"sb_h_double_arrow", XC_sb_h_double_arrow},
                {"sb_v_double_arrow", XC_sb_v_double_arrow}, {"top_left_corner", XC_top_left_corner},
                {"top_right_corner", XC_top_right_corner},   {"fleur", XC_fleur},
                {"watch", XC_watch},                 {"crosshair", XC_crosshair}};
  // A name missing from the table keeps this default, so the window gets the arrow and the cursor
  // is published as left_ptr.
  unsigned shape = XC_left_ptr;
  std::string shown = "left_ptr";
  for (const auto& entry : shapes) {
    if (name == entry.name) {
      shape = entry.shape;
      shown = entry.name;
    }
  }
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  // One cursor per shape for the connection's life, as Windows shares its system cursors.
  static std::map<std::pair<::Display*, unsigned>, Cursor> cursors;
  // A new key starts with a zero Cursor, which equals None, so the first use of a shape creates it
  // and later uses share it.
  Cursor& cursor = cursors[{display, shape}];
  if (cursor == None) {
    cursor = XCreateFontCursor(display, shape);
    // A font cursor has no name of its own; setting one lets XFixes clients identify the shape.
    XFixesSetCursorName(display, cursor, shown.c_str());
  }
  XDefineCursor(display, static_cast<Window>(window), cursor);
  XFlush(display);
}

// Reads the first layout group, at level 1 with shift and level 0 without: on a US layout the A
// key gives 'A' or 'a'. The result is 0 when the key yields no character.
char16_t XKeyCharacter(unsigned keycode, bool shift) {
  ::Display* display = Shared();
  if (display == nullptr || keycode == 0) return 0;
  x11::SharedDisplayLock lock(display);
  const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, shift ? 1 : 0);
  return KeysymCharacter(symbol);
}

}  // namespace brindle::platform
