// Activation of this thread's top-level windows over the X keyboard focus: the window holding
// the focus is active, and the X server's FocusOut tells a window it lost it, to whichever
// client (window_events_x11.cpp turns it into WM_ACTIVATE).
#include "platform/base/text_case.h"
#include "platform/user32/window_activation_state.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

thread_local HWND activeWindow = nullptr;

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }

}  // namespace

void ActivateByClick(HWND window) { ActivateForFocus(GetAncestor(window, GA_ROOT)); }

bool TakesFocusOnClick(HWND window) {
  char16_t name[32] = {};
  GetClassNameW(window, name, 32);
  return !EqualsIgnoringCase(std::u16string(name), u"STATIC");
}

void NoteActivation(HWND window, bool active) {
  if (active) {
    activeWindow = window;
  } else if (activeWindow == window) {
    activeWindow = nullptr;
  }
}

void ForgetActivation(HWND window) {
  if (activeWindow == window) activeWindow = nullptr;
}

void ActivateForFocus(HWND topLevel) {
  if (topLevel == nullptr || !IsOwnWindow(topLevel)) return;
  if (FocusedXWindow() == IdOf(topLevel)) return;
  RaiseAndFocusXWindow(IdOf(topLevel));
}

}  // namespace brindle::platform

using namespace brindle::platform;

HWND GetActiveWindow() { return activeWindow; }

HWND GetForegroundWindow() {
  const XWindowId focused = FocusedXWindow();
  return focused == 0 ? nullptr : reinterpret_cast<HWND>(static_cast<UINT_PTR>(focused));
}
