// The "EDIT" class, one line: the text with a caret and a selection (anchor to caret), the
// editing keys (arrows and Home/End with Shift, Backspace, Delete, Ctrl+A/C/X/V), typed
// characters (digits only with ES_NUMBER, as Windows refuses other keys but not pastes), the
// clipboard messages, EM_SETSEL/EM_GETSEL/EM_REPLACESEL, and painting on the parent's
// WM_CTLCOLOREDIT colours. The text scrolls sideways to keep the caret in view.
#include <algorithm>
#include <cstring>

#include "platform/kernel32/winbase_global.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/user32/controls/control_canvas.h"
#include "platform/user32/controls/control_state.h"
#include "platform/user32/system_class_procedures.h"
#include "platform/user32/winuser_activation.h"
#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_clipboard.h"
#include "platform/user32/winuser_controls.h"
#include "platform/user32/winuser_window_input.h"
#include "platform/user32/winuser_window_family.h"

namespace brindle::platform {
namespace {

constexpr int kMargin = 2;  // pixels between the frame and the text, as Windows leaves
constexpr std::size_t kDefaultLimit = 30000;  // a new edit control's text limit on Windows

// `anchor` and `caret` count UTF-16 units and stay within 0 to text.size(). Equal values mean no
// selection; the anchor is the end that stays put, so it may lie on either side of the caret.
struct EditState {
  std::u16string text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // Pixels of text hidden beyond the left edge; Paint adjusts it.
  int scrollX = 0;
  HFONT font = nullptr;
  // Restricts what ReplaceSelection inserts. WM_CREATE and WM_SETTEXT do not apply it, so the text
  // can be longer than this.
  std::size_t limit = kDefaultLimit;
  bool selecting = false;  // the pointer drags a selection
  std::vector<int> offsets;  // caret positions in pixels, from the last paint
};

// Allocated once and not destroyed, so it outlives static teardown. References from Of() stay
// valid until Forget, as map entries do not move.
ControlStates<EditState>& States() {
  static auto* states = new ControlStates<EditState>();
  return *states;
}

// Selecting leftwards puts the caret before the anchor, so the ends are ordered here before they
// index the text.
std::size_t SelectionStart(const EditState& state) { return std::min(state.anchor, state.caret); }
std::size_t SelectionEnd(const EditState& state) { return std::max(state.anchor, state.caret); }

// EN_CHANGE runs the parent's handler at once, and it may read or set the text, so callers finish
// updating the state first.
void Changed(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  NotifyParent(window, EN_CHANGE);
}

// Replaces the selection with the text (cut to the limit); the caret lands after it.
void ReplaceSelection(HWND window, std::u16string inserted) {
  EditState& state = States().Of(window);
  const std::size_t start = SelectionStart(state);
  const std::size_t end = SelectionEnd(state);
  // With a limit of 10, 8 units of text and 3 of them selected, 5 remain and 5 may come in. The
  // inner min keeps the subtraction from wrapping when the text already exceeds the limit: 15
  // units against 10 leave room for 0.
  const std::size_t room = state.limit - std::min(state.limit, state.text.size() - (end - start));
  if (inserted.size() > room) inserted.resize(room);
  // With nothing to insert or remove the parent gets no EN_CHANGE. An empty insertion over a
  // selection goes on, which is how deleting works.
  if (inserted.empty() && start == end) return;
  state.text.replace(start, end - start, inserted);
  state.anchor = state.caret = start + inserted.size();
  Changed(window);
}

std::u16string SelectedText(const EditState& state) {
  return state.text.substr(SelectionStart(state), SelectionEnd(state) - SelectionStart(state));
}

void CopySelection(HWND window) {
  const std::u16string text = SelectedText(States().Of(window));
  // An empty selection leaves the clipboard's content alone.
  if (text.empty() || !OpenClipboard(window)) return;
  EmptyClipboard();
  // The clipboard needs movable memory, and CF_UNICODETEXT ends with a null, hence the extra unit.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (memory != nullptr) {
    auto* bytes = static_cast<char16_t*>(GlobalLock(memory));
    std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(memory);
    // On success the system owns the memory and it must not be freed here; on failure it is still
    // ours.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

void Paste(HWND window) {
  if (!OpenClipboard(window)) return;
  std::u16string text;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* bytes = static_cast<const char16_t*>(GlobalLock(memory))) {
      // Copied up to the terminating null while the memory is locked, because the handle belongs
      // to the clipboard.
      text = bytes;
      GlobalUnlock(memory);
    }
  }
  // Closed before the text changes, so that the parent's EN_CHANGE handler can open the clipboard
  // itself.
  CloseClipboard();
  // One line: the text stops at the first line break.
  text = text.substr(0, text.find_first_of(u"\r\n"));
  ReplaceSelection(window, text);
}

// Clamps the target to the end of the text, so callers may ask for a place beyond it. With
// `extend` the anchor stays and the selection grows or shrinks; otherwise it collapses at the
// caret. Scrolling is left to the next paint.
void MoveCaret(HWND window, std::size_t to, bool extend) {
  EditState& state = States().Of(window);
  state.caret = std::min(to, state.text.size());
  if (!extend) state.anchor = state.caret;
  InvalidateRect(window, nullptr, FALSE);
}

void KeyDown(HWND window, WPARAM key) {
  EditState& state = States().Of(window);
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
    case VK_LEFT:
      // Without Shift an arrow key first collapses the selection to its own side and moves no
      // further: with 2 to 5 selected, Left goes to 2 and Right to 5.
      if (!shift && state.anchor != state.caret) {
        MoveCaret(window, SelectionStart(state), false);
      } else {
        // The test for 0 is needed because the position is unsigned and would wrap to a huge
        // value, which the clamp would turn into the end.
        MoveCaret(window, state.caret == 0 ? 0 : state.caret - 1, shift);
      }
      break;
    case VK_RIGHT:
      if (!shift && state.anchor != state.caret) {
        MoveCaret(window, SelectionEnd(state), false);
      } else {
        // At the end of the text this is one too many, and MoveCaret's clamp holds the caret
        // there.
        MoveCaret(window, state.caret + 1, shift);
      }
      break;
    case VK_HOME: MoveCaret(window, 0, shift); break;
    case VK_END: MoveCaret(window, state.text.size(), shift); break;
    case VK_DELETE:
      if (state.anchor == state.caret) {
        if (state.caret >= state.text.size()) return;
        // With no selection, Delete selects the unit after the caret and lets ReplaceSelection
        // remove it, so the edit and its EN_CHANGE share one path.
        state.anchor = state.caret + 1;
      }
      ReplaceSelection(window, {});
      break;
    default: break;
  }
}

// Ctrl with a letter arrives as that letter's control code, A as 1, C as 3, V as 0x16 and X as
// 0x18; Backspace is 8. These are handled ahead of the digit test, so they also work with
// ES_NUMBER.
void Character(HWND window, char16_t character) {
  EditState& state = States().Of(window);
  switch (character) {
    case 0x01: state.anchor = 0; state.caret = state.text.size(); InvalidateRect(window, nullptr, FALSE); return;
    case 0x03: CopySelection(window); return;
    case 0x16: Paste(window); return;
    case 0x18: CopySelection(window); ReplaceSelection(window, {}); return;
    case 0x08:
      if (state.anchor == state.caret) {
        if (state.caret == 0) return;
        state.anchor = state.caret - 1;
      }
      ReplaceSelection(window, {});
      return;
    default: break;
  }
  // The remaining control codes, such as Tab, Enter and Escape, are not text and are dropped.
  if (character < 0x20) return;
  if ((GetWindowLongPtrW(window, GWL_STYLE) & ES_NUMBER) != 0 && (character < u'0' || character > u'9')) return;
  ReplaceSelection(window, std::u16string(1, character));
}

// Turns a client x into the nearest caret position, using the offsets of the last paint. With
// offsets 0, 7 and 14 and no scrolling, x = 12 is 10 in the text, so position 1 wins with a
// distance of 3 against 4.
std::size_t CaretAt(HWND window, int x) {
  const EditState& state = States().Of(window);
  const int textX = x - kMargin + state.scrollX;
  std::size_t best = 0;
  for (std::size_t i = 0; i < state.offsets.size(); ++i) {
    // The strict comparison leaves a tie with the position further left.
    if (std::abs(state.offsets[i] - textX) < std::abs(state.offsets[best] - textX)) best = i;
  }
  // The text may have become shorter since the offsets were measured. Before the first paint there
  // are none, and the result is 0.
  return std::min(best, state.text.size());
}

void Paint(HWND window) {
  ValidateRect(window, nullptr);
  ControlCanvas canvas(window);
  if (!canvas.ok()) return;
  EditState& state = States().Of(window);
  const bool enabled = IsWindowEnabled(window) != FALSE;
  // Defaults go into the DC before the parent is asked, so its handler can replace them with
  // SetTextColor and SetBkColor; the result is read back below.
  SetTextColor(canvas.dc(), enabled ? RGB(0, 0, 0) : RGB(109, 109, 109));
  SetBkColor(canvas.dc(), RGB(255, 255, 255));
  // A disabled control asks for the static colours, as on Windows. Without a brush in the answer
  // the DC's background colour fills the control.
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window), enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                                           reinterpret_cast<WPARAM>(canvas.dc()),
                                                           reinterpret_cast<LPARAM>(window)));
  DcText colours{};
  DcTextState(canvas.dc(), colours);
  COLORREF background = colours.backgroundColor;
  if (brush != nullptr) SolidBrushColor(brush, background);
  cairo_t* cairo = canvas.cairo();
  SetSourceColor(cairo, background);
  cairo_paint(cairo);

  // Measured at every paint, since text or font may have changed, and kept for CaretAt. It has
  // text.size() + 1 entries, so a caret at the very end is a valid index.
  state.offsets = CaretOffsets(cairo, state.font, state.text);
  // Keeps the caret inside the visible width.
  const int visible = std::max(1, canvas.width() - 2 * kMargin);
  const int caretX = state.offsets[state.caret];
  // At a width of 104, 100 pixels are visible. A caret at 130 scrolls to 130 - 100 + 1 = 31 and so
  // stands in the last visible column, 99; moving it back to 20 then sets the scroll to 20.
  if (caretX - state.scrollX > visible - 1) state.scrollX = caretX - visible + 1;
  if (caretX < state.scrollX) state.scrollX = caretX;
  const RECT line{kMargin - state.scrollX, 0, canvas.width() + state.scrollX, canvas.height()};
  const bool focused = GetFocus() == window;
  // The selection shows just while the control has the focus, but its positions are kept for when
  // the focus returns.
  if (focused && state.anchor != state.caret) {
    const int left = state.offsets[SelectionStart(state)] + line.left;
    const int right = state.offsets[SelectionEnd(state)] + line.left;
    SetSourceColor(cairo, RGB(0, 120, 215));
    cairo_rectangle(cairo, left, 1, right - left, canvas.height() - 2);
    cairo_fill(cairo);
    // Drawn in three pieces, because the selected one needs white text; the later two start at
    // measured offsets so they meet the highlight's edges.
    const std::u16string before = state.text.substr(0, SelectionStart(state));
    const std::u16string after = state.text.substr(SelectionEnd(state));
    DrawControlText(cairo, state.font, before, line, colours.textColor, 0);
    DrawControlText(cairo, state.font, SelectedText(state), RECT{left, 0, canvas.width(), canvas.height()},
                    RGB(255, 255, 255), 0);
    DrawControlText(cairo, state.font, after, RECT{right, 0, canvas.width(), canvas.height()}, colours.textColor, 0);
  } else {
    DrawControlText(cairo, state.font, state.text, line, colours.textColor, 0);
  }
  if (focused) {
    // A steady caret: blinking would wake the thread twice a second for nothing else.
    SetSourceColor(cairo, colours.textColor);
    // One pixel wide and two short of the top and bottom; the height stays at least 1 in a very
    // low control.
    cairo_rectangle(cairo, line.left + caretX, 2, 1, std::max(1, canvas.height() - 4));
    cairo_fill(cairo);
  }
  canvas.Present();
}

}  // namespace

LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      EditState& state = States().Of(window);
      // The window's creation name becomes the first text. The control keeps its text here, so
      // WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH are answered without DefWindowProcW.
      state.text = create->lpszName == nullptr ? std::u16string() : std::u16string(create->lpszName);
      state.anchor = state.caret = 0;
      return 0;
    }
    case WM_PAINT: Paint(window); return 0;
    case WM_SETTEXT: {
      EditState& state = States().Of(window);
      state.text = lParam == 0 ? std::u16string() : std::u16string(reinterpret_cast<LPCWSTR>(lParam));
      // The old positions could lie beyond the new text, where Paint would index past the offsets.
      state.anchor = state.caret = 0;
      state.scrollX = 0;
      InvalidateRect(window, nullptr, FALSE);
      return TRUE;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(States().Of(window).text.size());
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      const std::u16string& text = States().Of(window).text;
      // wParam counts the terminator: 5 for "abcdef" copies four units and a null and returns 4.
      // Zero was turned away above, as subtracting 1 from it would wrap.
      const std::size_t count = std::min(text.size(), static_cast<std::size_t>(wParam) - 1);
      std::copy_n(text.begin(), count, buffer);
      buffer[count] = u'\0';
      return static_cast<LRESULT>(count);
    }
    case EM_SETSEL: {
      EditState& state = States().Of(window);
      const auto size = static_cast<LONG_PTR>(state.text.size());
      // Negative or too large values become the end of the text, so (0, -1) on six units gives
      // anchor 0 and caret 6.
      auto place = [&](LONG_PTR value) { return static_cast<std::size_t>(value < 0 || value > size ? size : value); };
      // (0, -1) selects everything; a start of -1 removes the selection.
      if (static_cast<int>(wParam) == -1) {
        state.anchor = state.caret;
      } else {
        // The cast to int reads -1 the same way whether it came as 32 or 64 bits. The order is
        // kept, so a start beyond the end leaves the caret on the left.
        state.anchor = place(static_cast<int>(wParam));
        state.caret = place(static_cast<int>(lParam));
      }
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case EM_GETSEL: {
      const EditState& state = States().Of(window);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelectionStart(state));
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelectionEnd(state));
      // The packed result has 16 bits for each end, enough for the default limit; the pointers,
      // when given, receive them as DWORDs.
      return static_cast<LRESULT>(MAKELPARAM(static_cast<int>(SelectionStart(state)), static_cast<int>(SelectionEnd(state))));
    }
    case EM_REPLACESEL:
      ReplaceSelection(window, lParam == 0 ? std::u16string() : std::u16string(reinterpret_cast<LPCWSTR>(lParam)));
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text already present is not cut when the limit falls
      // below its length.
      States().Of(window).limit = wParam == 0 ? 0x7FFFFFFE : static_cast<std::size_t>(wParam);
      return 0;
    case WM_CHAR: Character(window, static_cast<char16_t>(wParam)); return 0;
    case WM_KEYDOWN: KeyDown(window, wParam); return 0;
    case WM_CUT: CopySelection(window); ReplaceSelection(window, {}); return 0;
    case WM_COPY: CopySelection(window); return 0;
    case WM_PASTE: Paste(window); return 0;
    case WM_CLEAR: ReplaceSelection(window, {}); return 0;
    case WM_LBUTTONDOWN: {
      const std::size_t at = CaretAt(window, GET_X_LPARAM(lParam));
      // Shift keeps the old anchor, so the click extends the selection; a plain click sets both
      // ends.
      MoveCaret(window, at, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      States().Of(window).selecting = true;
      // The capture keeps mouse moves coming when the pointer leaves the control, so a drag past
      // the edge goes on selecting and the next paint scrolls to the caret.
      SetCapture(window);
      return 0;
    }
    case WM_MOUSEMOVE:
      // Extending keeps the anchor where the press put it while the caret follows the pointer.
      if (States().Of(window).selecting) MoveCaret(window, CaretAt(window, GET_X_LPARAM(lParam)), true);
      return 0;
    case WM_LBUTTONUP:
      if (States().Of(window).selecting && GetCapture() == window) ReleaseCapture();
      States().Of(window).selecting = false;
      return 0;
    // Without this, moves after another window took the capture would still change the selection.
    case WM_CAPTURECHANGED: States().Of(window).selecting = false; return 0;
    case WM_SETFONT:
      States().Of(window).font = reinterpret_cast<HFONT>(wParam);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(States().Of(window).font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      // Focus decides whether the caret and the selection are drawn, and the enabled state picks
      // the colours, so each change needs a repaint.
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_NCDESTROY:
      // Drops the text and font with the window; a later window with the same handle starts from
      // fresh defaults.
      States().Forget(window);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle::platform
