/*
 * Tracks which popup button is under the pointer in one shared handle, so at most one button is
 * hot at a time. TrackButtonHover installs the subclass, whose mouse messages set and clear the
 * handle and invalidate the buttons concerned. Drawing code then reads it through HotPopupButton.
 */
#include "panel/popups/hover_button.h"

#include "platform/comctl32/commctrl.h"

namespace brindle {
namespace {

constexpr UINT_PTR kHoverSubclassId = 1;

HWND hotButton = nullptr;  // UI thread only

void Repaint(HWND button) {
  if (button != nullptr && IsWindow(button)) InvalidateRect(button, nullptr, FALSE);
}

}  // namespace

LRESULT HoverButtonSubclassProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      // Runs only on entering a button. A TME_LEAVE request is spent once it fires, so each entry
      // asks again.
      if (hotButton != button) {
        const HWND previous = hotButton;
        hotButton = button;
        Repaint(previous);
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
        Repaint(button);
      }
      break;
    case WM_MOUSELEAVE:
      // A leave that arrives after the pointer has entered another button must not clear the new
      // one.
      if (hotButton == button) {
        hotButton = nullptr;
        Repaint(button);
      }
      break;
    // The handle must not outlive its window, and a subclass has to be removed before the window
    // is gone.
    case WM_NCDESTROY:
      if (hotButton == button) hotButton = nullptr;
      RemoveWindowSubclass(button, HoverButtonSubclassProc, kHoverSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

HWND HotPopupButton() { return hotButton; }

void TrackButtonHover(HWND button) {
  if (button != nullptr) SetWindowSubclass(button, HoverButtonSubclassProc, kHoverSubclassId, 0);
}

}  // namespace brindle
