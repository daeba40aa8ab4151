// The "STATIC" class: a line of text on the background the parent chooses (WM_CTLCOLORSTATIC).
#include "platform/gdi32/gdi_objects.h"
#include "platform/user32/controls/control_canvas.h"
#include "platform/user32/controls/control_state.h"
#include "platform/user32/system_class_procedures.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_controls.h"
#include "platform/user32/winuser_window_enum.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

// One font per window, set by WM_SETFONT and dropped at WM_NCDESTROY. Allocated and never freed,
// so it stays usable while statics are being destroyed.
ControlStates<HFONT>& Fonts() {
  static auto* fonts = new ControlStates<HFONT>();
  return *fonts;
}

void Paint(HWND window) {
  ValidateRect(window, nullptr);
  ControlCanvas canvas(window);
  if (!canvas.ok()) return;
  // These defaults go in before the parent is asked. The parent may set other colours on this DC
  // while it handles WM_CTLCOLORSTATIC, so the text state is read back only after the call.
  SetTextColor(canvas.dc(), RGB(0, 0, 0));
  SetBkColor(canvas.dc(), RGB(240, 240, 240));
  const auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(window), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(window)));
  DcText text{};
  DcTextState(canvas.dc(), text);
  COLORREF background = text.backgroundColor;
  // A brush from the parent can override the DC's background colour; without one that colour fills
  // the control.
  if (brush != nullptr) SolidBrushColor(brush, background);
  SetSourceColor(canvas.cairo(), background);
  cairo_paint(canvas.cairo());
  std::u16string caption(static_cast<std::size_t>(GetWindowTextLengthW(window)), u'\0');
  // The count includes the terminator, which lands on the string's own trailing null: five
  // characters ask for six.
  GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()) + 1);
  DrawControlText(canvas.cairo(), Fonts().Of(window), caption, RECT{0, 0, canvas.width(), canvas.height()},
                  text.textColor, 0);
  canvas.Present();
}

}  // namespace

LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_NCHITTEST:
      // A static control lets the pointer through to its parent.
      return HTTRANSPARENT;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      // After the default handling, so that the repaint reads the new text.
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    case WM_SETFONT:
      // Only the handle is kept and no font is deleted here, so the caller has to keep the font
      // alive while the control uses it.
      Fonts().Of(window) = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(Fonts().Of(window));
    case WM_NCDESTROY:
      // Window handles can be reused; a leftover entry would give its font to a later control.
      Fonts().Forget(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle::platform
