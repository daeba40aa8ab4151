// The "BUTTON" class: push buttons. A press captures the pointer; releasing over the button, Space
// released, or BM_CLICK sends BN_CLICKED to the parent. BS_OWNERDRAW buttons are drawn by the
// parent (WM_DRAWITEM, with the state Windows passes); the others are drawn here.
#include "platform/user32/controls/control_canvas.h"
#include "platform/user32/controls/control_state.h"
#include "platform/user32/system_class_procedures.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_controls.h"
#include "platform/user32/winuser_rect.h"
#include "platform/user32/winuser_window_enum.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

// Lives in the States() map under the window's handle. `pushed` follows the pointer in and out
// during a press, while `tracking` stays true until the release, loss of capture or loss of focus,
// so the two can differ.
struct ButtonState {
  bool pushed = false;    // drawn pressed
  bool tracking = false;  // a press of the pointer or Space is under way
  // Borrowed from whoever sent WM_SETFONT and not deleted here; null selects the default font in
  // DrawControlText.
  HFONT font = nullptr;
};

// Allocated once and not destroyed, so messages that arrive while static objects are torn down at
// exit still find the map.
ControlStates<ButtonState>& States() {
  static auto* states = new ControlStates<ButtonState>();
  return *states;
}

// The coordinates are signed, so a captured pointer left of or above the window gives negative
// values and tests as outside.
bool PointInside(HWND window, LPARAM lParam) {
  RECT client{};
  GetClientRect(window, &client);
  return PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
}

// Returns early when nothing changes, so mouse moves within the button do not repaint it.
void SetPushed(HWND window, bool pushed) {
  ButtonState& state = States().Of(window);
  if (state.pushed == pushed) return;
  // Must be stored before UpdateWindow, which runs WM_PAINT at once; Paint reads the state again
  // from the map.
  state.pushed = pushed;
  // Drawn at once, as BM_SETSTATE draws: a quick click would otherwise never show pressed.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

// The button is drawn released before the parent hears of the click, as the parent's handler runs
// inside NotifyParent and may take long or destroy the window. Callers therefore leave the state
// alone afterwards.
void Click(HWND window) {
  SetPushed(window, false);
  NotifyParent(window, BN_CLICKED);
}

// Builds the ODS_ flags for both ways of drawing. DrawPlainButton tests the selected, focus and
// disabled flags; ODS_NOFOCUSRECT matters to a parent that draws the button itself.
UINT DrawState(HWND window, const ButtonState& state) {
  UINT flags = 0;
  if (state.pushed) flags |= ODS_SELECTED;
  if (!IsWindowEnabled(window)) flags |= ODS_DISABLED;
  if (GetFocus() == window) flags |= ODS_FOCUS;
  if (!KeyboardCuesShown(window)) flags |= ODS_NOFOCUSRECT;
  return flags;
}

void DrawPlainButton(HWND window, ControlCanvas& canvas, UINT flags, HFONT font) {
  cairo_t* cairo = canvas.cairo();
  SetSourceColor(cairo, (flags & ODS_SELECTED) ? RGB(204, 228, 247) : RGB(225, 225, 225));
  cairo_paint(cairo);
  const bool focused = (flags & ODS_FOCUS) != 0;
  SetSourceColor(cairo, focused ? RGB(0, 120, 215) : RGB(173, 173, 173));
  cairo_set_line_width(cairo, focused ? 2 : 1);
  // The half pixel puts a one-pixel line on pixel centres: at a width of 75 the sides run at 0.5
  // and 74.5, filling columns 0 and 74 sharply.
  cairo_rectangle(cairo, 0.5, 0.5, canvas.width() - 1, canvas.height() - 1);
  cairo_stroke(cairo);
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)), u'\0');
  // The count includes the terminator, which lands in the string's own null position after its
  // last character.
  GetWindowTextW(window, text.data(), static_cast<int>(text.size()) + 1);
  const RECT rect{0, 0, canvas.width(), canvas.height()};
  DrawControlText(cairo, font, text, rect, (flags & ODS_DISABLED) ? RGB(120, 120, 120) : RGB(0, 0, 0), 1);
}

void Paint(HWND window) {
  // Validated first, so that a canvas that cannot be made does not bring WM_PAINT back endlessly,
  // and an invalidation by the parent during WM_DRAWITEM still leads to a new paint.
  ValidateRect(window, nullptr);
  ControlCanvas canvas(window);
  if (!canvas.ok()) return;
  // A copy, because the parent's code run by WM_DRAWITEM may send messages that change or drop the
  // stored state.
  const ButtonState state = States().Of(window);
  const UINT flags = DrawState(window, state);
  // The low four bits of the style hold the button's type as a number, not as separate flags,
  // hence the mask and the comparison.
  if ((GetWindowLongPtrW(window, GWL_STYLE) & 0xF) == BS_OWNERDRAW) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = flags;
    item.hwndItem = window;
    item.hDC = canvas.dc();
    item.rcItem = RECT{0, 0, canvas.width(), canvas.height()};
    // Sent, not posted: `item` is on the stack and the DC dies with the canvas, so the parent has
    // to finish drawing before Present.
    SendMessageW(GetParent(window), WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
  } else {
    DrawPlainButton(window, canvas, flags, state.font);
  }
  canvas.Present();
}

}  // namespace

LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_LBUTTONDOWN:
      States().Of(window).tracking = true;
      SetCapture(window);
      SetPushed(window, true);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging off the button shows it released and dragging back shows it pressed again, as
      // long as the press is still tracked.
      if (States().Of(window).tracking && GetCapture() == window) SetPushed(window, PointInside(window, lParam));
      return 0;
    case WM_LBUTTONUP: {
      ButtonState& state = States().Of(window);
      // Decided before the capture is released, because WM_CAPTURECHANGED clears `tracking` and
      // would lose the click.
      const bool clicked = state.tracking && PointInside(window, lParam);
      state.tracking = false;
      if (GetCapture() == window) ReleaseCapture();
      SetPushed(window, false);
      if (clicked) Click(window);
      return 0;
    }
    // Losing the capture in mid-press cancels it: with `tracking` false, a later button release
    // sends no click.
    case WM_CAPTURECHANGED:
      States().Of(window).tracking = false;
      SetPushed(window, false);
      return 0;
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so auto-repeat does not start the press
      // again.
      if (wParam == VK_SPACE && (lParam & (1LL << 30)) == 0) {
        States().Of(window).tracking = true;
        SetPushed(window, true);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && States().Of(window).tracking) {
        States().Of(window).tracking = false;
        Click(window);
      }
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(window)) Click(window);
      return 0;
    case BM_GETSTATE: {
      const ButtonState& state = States().Of(window);
      return (state.pushed ? BST_PUSHED : 0) | (GetFocus() == window ? BST_FOCUS : 0);
    }
    case WM_SETFONT:
      States().Of(window).font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(States().Of(window).font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      // Leaving with Space held drops the press, so its release elsewhere or later clicks nothing.
      // The fields are set directly as the invalidation below redraws the button anyway.
      if (message == WM_KILLFOCUS) States().Of(window).tracking = false;
      if (message == WM_KILLFOCUS) States().Of(window).pushed = false;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      // DefWindowProcW stores the new text first; DrawPlainButton reads it back with
      // GetWindowTextW at the next paint.
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    case WM_NCDESTROY:
      // Of() creates an entry for whatever handle it is given, so without this a new window that
      // got the same handle would inherit the old font and flags.
      States().Forget(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle::platform
