// IsDialogMessageW: the keyboard among a window's controls, as a dialog box moves it (Tab order,
// Enter, Escape), and the keyboard cues that decide whether focus rectangles show.
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/text_case.h"
#include "platform/user32/controls/control_state.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_controls.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

// Guards the set of top-level windows that show cues, which painting reads and Tab handling
// writes.
std::mutex cuesLock;
std::set<HWND>& CuesShown() {
  static auto* shown = new std::set<HWND>();
  return *shown;
}

void ShowKeyboardCues(HWND window) {
  const HWND root = GetAncestor(window, GA_ROOT);
  {
    // The lock covers just the set and is released before the windows are invalidated. A root
    // already in the set needs no second repaint.
    std::lock_guard lock(cuesLock);
    if (!CuesShown().insert(root).second) return;
  }
  // Every control of the window shows its focus rectangle from now on.
  for (HWND child = GetWindow(root, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    InvalidateRect(child, nullptr, FALSE);
  }
}

// Class names compare without regard to case. A name longer than 15 characters arrives cut, which
// still cannot equal the six of "BUTTON".
bool IsButton(HWND window) {
  char16_t name[16] = {};
  GetClassNameW(window, name, 16);
  return EqualsIgnoringCase(std::u16string(name), u"BUTTON");
}

// The visible, enabled WS_TABSTOP children of the window, in creation order.
std::vector<HWND> TabStops(HWND dialog) {
  std::vector<HWND> stops;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;) {
    // Looks at direct children and not at controls nested deeper. IsWindowVisible also asks the
    // ancestors, so a hidden dialog has no stops.
    if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowVisible(child) && IsWindowEnabled(child)) {
      stops.push_back(child);
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
  return stops;
}

}  // namespace

bool KeyboardCuesShown(HWND window) {
  std::lock_guard lock(cuesLock);
  return CuesShown().contains(GetAncestor(window, GA_ROOT));
}

// The parent's handler runs before this returns and may destroy the control. Without a parent the
// notification is dropped.
void NotifyParent(HWND control, WORD code) {
  const HWND parent = GetParent(control);
  if (parent == nullptr) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// Erases the handle as given, without looking up its root, so it has an effect for a top-level
// window.
void ForgetKeyboardCues(HWND window) {
  std::lock_guard lock(cuesLock);
  CuesShown().erase(window);
}

}  // namespace brindle::platform

using namespace brindle::platform;

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  const std::vector<HWND> stops = TabStops(hDlg);
  if (stops.empty()) return nullptr;
  // One past the last index stands for "not found": a focus outside the tab stops goes to the
  // first stop, or to the last when moving back.
  std::size_t index = stops.size();
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == hCtl) index = i;
  }
  if (index == stops.size()) return bPrevious ? stops.back() : stops.front();
  const std::size_t count = stops.size();
  // Wraps at both ends. With three stops, back from 0 is (0 + 3 - 1) % 3 = 2 and forward from 2 is
  // 3 % 3 = 0; adding `count` first keeps the unsigned value from going below zero.
  return stops[bPrevious ? (index + count - 1) % count : (index + 1) % count];
}

// TRUE means the message was dealt with, dispatching included, so the caller's loop must not
// dispatch it again. FALSE leaves a message for a foreign window to that loop.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (hDlg == nullptr || lpMsg == nullptr || !IsOwnWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    const HWND focus = GetFocus();
    switch (lpMsg->wParam) {
      case VK_TAB: {
        const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const HWND next = GetNextDlgTabItem(hDlg, focus, back ? TRUE : FALSE);
        // Comes before SetFocus, so the control that gains the focus already paints with cues.
        ShowKeyboardCues(hDlg);
        if (next != nullptr) SetFocus(next);
        return TRUE;
      }
      case VK_RETURN:
        // Enter presses the focused button itself; from elsewhere, such as an edit control, it
        // acts as the dialog's IDOK.
        if (focus != nullptr && IsChild(hDlg, focus) && IsButton(focus)) {
          SendMessageW(focus, BM_CLICK, 0, 0);
        } else {
          SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return TRUE;
      case VK_ESCAPE:
        // Sent with a null control handle, since the command does not come from a real button; one
        // with the id IDCANCEL need not exist.
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
      default:
        break;
    }
  }
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}
