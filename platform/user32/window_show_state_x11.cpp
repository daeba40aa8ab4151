// ICCCM show states on X: WM_STATE (4.1.3.1), iconify through WM_CHANGE_STATE (4.1.4) and
// withdrawal (4.1.4) when a window manager owns the screen's WM_Sn selection (2.8), or the
// property kept here when none runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "platform/user32/window_show_state.h"
#include "platform/user32/window_show_state_x11.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"
#include "platform/x11/x_property.h"

namespace brindle::platform {
namespace {

::Display* Shared() { return x11::SharedDisplay(x11::ConsoleDisplayName()); }

Atom WmStateAtom(::Display* display) { return XInternAtom(display, "WM_STATE", False); }

// Screen 0 gives WM_S0. The owner is asked for on each call, so a window manager that starts or
// exits later is noticed.
bool WindowManagerRuns(::Display* display) {
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

// A missing or empty property gives nothing, which is distinct from Hidden; a value other than 1
// or 3 counts as Hidden.
std::optional<XShowState> ReadWmState(::Display* display, Window window) {
  const Atom wmState = WmStateAtom(display);
  const std::optional<x11::Property32> read = x11::ReadProperty32(display, window, wmState, wmState, 2);
  if (!read || read->items.empty()) return std::nullopt;
  const long value = read->items.front();
  return value == 1 ? XShowState::Normal : value == 3 ? XShowState::Iconic : XShowState::Hidden;
}

// As a window manager writes it: the state and no icon window.
void WriteWmState(::Display* display, Window window, XShowState state) {
  // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits.
  const long value[2] = {static_cast<long>(state), static_cast<long>(None)};
  const Atom wmState = WmStateAtom(display);
  XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value),
                  2);
}

}  // namespace

void SetXShowState(XWindowId window, XShowState state) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  const auto id = static_cast<Window>(window);
  const int screen = DefaultScreen(display);
  if (WindowManagerRuns(display)) {
    // Mapping also brings an iconic window back to normal.
    if (state == XShowState::Normal) XMapWindow(display, id);
    else if (state == XShowState::Iconic) XIconifyWindow(display, id, screen);
    else XWithdrawWindow(display, id, screen);
  } else {
    // Iconic and Hidden both unmap the window, so only the WM_STATE written below, 3 or 0, tells
    // them apart.
    if (state == XShowState::Normal) XMapWindow(display, id);
    else XUnmapWindow(display, id);
    WriteWmState(display, id, state);
  }
  // Flushes the requests and collects their errors while the trap is still in place, as the window
  // may already be gone.
  XSync(display, False);
}

std::optional<XShowState> XWmState(XWindowId window) {
  ::Display* display = Shared();
  if (display == nullptr || window == 0) return std::nullopt;
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  auto state = ReadWmState(display, static_cast<Window>(window));
  if (trap.Failed()) return std::nullopt;
  return state;
}

// True says only that the event was a WM_STATE change; it is returned even when reading the
// property failed and nothing was handed on.
bool NoteXShowStateEvent(::Display* display, const XEvent& event) {
  if (event.type != PropertyNotify || event.xproperty.atom != WmStateAtom(display)) return false;
  // The state now, not the one of the event: several changes may be queued.
  x11::XErrorTrap trap(display);
  const auto state = ReadWmState(display, event.xproperty.window);
  // A deleted WM_STATE reads as nothing and is passed on as Hidden, whereas an X error, as for a
  // destroyed window, reports no state.
  if (!trap.Failed()) NoteXWindowShowState(event.xproperty.window, state.value_or(XShowState::Hidden));
  return true;
}

}  // namespace brindle::platform
