// The Windows-facing side of window input: capture, leave tracking, the key state, and what a
// press does before the window sees it (hit test, focus, and DefWindowProc's move and size loop,
// run here so that no window manager is needed).
#include <map>
#include <set>

#include "platform/user32/controls/control_state.h"
#include "platform/user32/window_activation_state.h"
#include "platform/user32/window_backend.h"
#include "platform/user32/window_input_state.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_cursor.h"
#include "platform/user32/window_input_x11.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

struct InputState {
  bool shift = false;
  bool control = false;
  std::set<int> keysDown;
  HWND capture = nullptr;
  std::set<HWND> leaveArmed;
  // The move and size loop: the window, what is being dragged and where it started.
  HWND dragging = nullptr;
  LRESULT dragHit = HTNOWHERE;
  POINT dragStart{};
  RECT startRect{};
};

InputState& State() {
  thread_local InputState state;
  return state;
}

XWindowId IdOf(HWND window) { return static_cast<XWindowId>(reinterpret_cast<UINT_PTR>(window)); }

POINT PointerOnScreen() {
  const auto position = XPointerPosition();
  return position ? POINT{position->first, position->second} : POINT{};
}

int SizingEdge(LRESULT hit) {
  switch (hit) {
    case HTTOP: return WMSZ_TOP;
    case HTTOPLEFT: return WMSZ_TOPLEFT;
    case HTTOPRIGHT: return WMSZ_TOPRIGHT;
    case HTBOTTOM: return WMSZ_BOTTOM;
    case HTBOTTOMLEFT: return WMSZ_BOTTOMLEFT;
    case HTBOTTOMRIGHT: return WMSZ_BOTTOMRIGHT;
    case HTLEFT: return WMSZ_LEFT;
    case HTRIGHT: return WMSZ_RIGHT;
    default: return 0;
  }
}

// From the press's own position: the pointer may have moved on before the press is taken.
void StartDrag(HWND window, LRESULT hit, POINT pressedAt) {
  InputState& state = State();
  state.dragging = window;
  state.dragHit = hit;
  state.dragStart = pressedAt;
  GetWindowRect(window, &state.startRect);
  SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
  GrabXPointer(IdOf(window));
}

void ContinueDrag() {
  InputState& state = State();
  const POINT now = PointerOnScreen();
  const int dx = now.x - state.dragStart.x;
  const int dy = now.y - state.dragStart.y;
  RECT rect = state.startRect;
  const int edge = SizingEdge(state.dragHit);
  if (edge == 0) {
    SetWindowPos(state.dragging, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) rect.left += dx;
  if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) rect.right += dx;
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) rect.top += dy;
  if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) rect.bottom += dy;
  MINMAXINFO limits{};
  SendMessageW(state.dragging, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  if (limits.ptMinTrackSize.x > 0 && rect.right - rect.left < limits.ptMinTrackSize.x) {
    if (rect.left != state.startRect.left) {
      rect.left = rect.right - limits.ptMinTrackSize.x;
    } else {
      rect.right = rect.left + limits.ptMinTrackSize.x;
    }
  }
  if (limits.ptMinTrackSize.y > 0 && rect.bottom - rect.top < limits.ptMinTrackSize.y) {
    if (rect.top != state.startRect.top) {
      rect.top = rect.bottom - limits.ptMinTrackSize.y;
    } else {
      rect.bottom = rect.top + limits.ptMinTrackSize.y;
    }
  }
  // The window may rewrite the rectangle it is offered.
  SendMessageW(state.dragging, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&rect));
  SetWindowPos(state.dragging, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void EndDrag() {
  InputState& state = State();
  const HWND window = state.dragging;
  state.dragging = nullptr;
  UngrabXPointer();
  SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

void NoteWindowDestroyed(HWND window) {
  InputState& state = State();
  if (state.capture == window) {
    state.capture = nullptr;
    UngrabXPointer();
  }
  if (state.dragging == window) {
    state.dragging = nullptr;
    UngrabXPointer();
  }
  state.leaveArmed.erase(window);
  ForgetActivation(window);
  ForgetKeyboardCues(window);
}

void NoteModifierState(bool shift, bool control) {
  State().shift = shift;
  State().control = control;
}

void NoteKeyState(int virtualKey, bool down) {
  if (virtualKey == 0) return;
  if (down) {
    State().keysDown.insert(virtualKey);
  } else {
    State().keysDown.erase(virtualKey);
  }
}

bool RouteInputMessage(MSG& message) {
  InputState& state = State();
  if (state.dragging != nullptr) {
    if (message.message == WM_MOUSEMOVE) ContinueDrag();
    if (message.message == WM_LBUTTONUP) {
      ContinueDrag();
      EndDrag();
    }
    return message.message != WM_MOUSEMOVE && message.message != WM_LBUTTONUP && message.message != WM_LBUTTONDOWN;
  }
  switch (message.message) {
    case WM_LBUTTONDOWN: {
      POINT screen{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
      ClientToScreen(message.hwnd, &screen);
      LRESULT hit = SendMessageW(message.hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      // A transparent child (a STATIC) hands the press to the window below it, its parent.
      while (hit == HTTRANSPARENT && GetParent(message.hwnd) != nullptr &&
             (GetWindowLongPtrW(message.hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        message.hwnd = GetParent(message.hwnd);
        POINT client = screen;
        ScreenToClient(message.hwnd, &client);
        message.lParam = MAKELPARAM(client.x, client.y);
        hit = SendMessageW(message.hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      }
      // A click activates the window's top level; a disabled window takes no click.
      ActivateByClick(message.hwnd);
      if (!IsWindowEnabled(message.hwnd)) return false;
      // The window takes the focus unless it is a control that does not (a STATIC).
      if (GetFocus() != message.hwnd && TakesFocusOnClick(message.hwnd)) SetFocus(message.hwnd);
      if (hit == HTCLIENT) return true;
      if (hit == HTCAPTION || SizingEdge(hit) != 0) StartDrag(GetAncestor(message.hwnd, GA_ROOT), hit, screen);
      return false;
    }
    case WM_MOUSEMOVE:
      if (state.capture == nullptr) {
        // Windows asks the window under the pointer for its cursor before every move.
        POINT screen{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
        ClientToScreen(message.hwnd, &screen);
        const LRESULT hit = SendMessageW(message.hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        NoteCursorWindow(message.hwnd);
        SendMessageW(message.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(message.hwnd),
                     MAKELPARAM(static_cast<int>(hit), WM_MOUSEMOVE));
      }
      return IsWindowEnabled(message.hwnd) != FALSE;
    case WM_LBUTTONUP:
      return IsWindowEnabled(message.hwnd) != FALSE;
    case WM_MOUSELEAVE:
      return state.leaveArmed.erase(message.hwnd) > 0;
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // Keys go to the thread's focus window, wherever the X server delivered them.
      const HWND focus = GetFocus();
      if (focus != nullptr && IsOwnWindow(focus)) message.hwnd = focus;
      return true;
    }
    case WM_ACTIVATE: {
      // The focus may have moved on since the server reported it: a stale activation is dropped,
      // or it would take the focus back.
      const bool active = LOWORD(message.wParam) != WA_INACTIVE;
      if (active && FocusedXWindow() != reinterpret_cast<UINT_PTR>(message.hwnd)) return false;
      NoteActivation(message.hwnd, active);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace brindle::platform

using namespace brindle::platform;

HWND SetCapture(HWND hWnd) {
  InputState& state = State();
  const HWND previous = state.capture;
  if (previous == hWnd) return previous;
  state.capture = hWnd;
  if (hWnd != nullptr) GrabXPointer(IdOf(hWnd));
  if (previous != nullptr) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return previous;
}

BOOL ReleaseCapture() {
  InputState& state = State();
  const HWND previous = state.capture;
  state.capture = nullptr;
  UngrabXPointer();
  if (previous != nullptr) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return State().capture; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* lpEventTrack) {
  if (lpEventTrack == nullptr || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT) || !IsWindow(lpEventTrack->hwndTrack)) {
    return FALSE;
  }
  if (lpEventTrack->dwFlags & TME_LEAVE) State().leaveArmed.insert(lpEventTrack->hwndTrack);
  return TRUE;
}

SHORT GetKeyState(int nVirtKey) {
  const InputState& state = State();
  bool down = state.keysDown.contains(nVirtKey);
  if (nVirtKey == VK_SHIFT) down = down || state.shift;
  if (nVirtKey == VK_CONTROL) down = down || state.control;
  return static_cast<SHORT>(down ? 0x8000 : 0);
}

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  POINT origin{};
  if (!ClientToScreen(hWnd, &origin)) return FALSE;
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}
