/*
 * Runs a modal box on the calling thread: RunMessageBox keeps a BoxRun on its stack, hands its
 * address to BoxWindowProc through the create parameters, and pumps messages until the procedure
 * marks the run as done. ButtonsOf is the one table that button creation, command handling and the
 * cancel rule consult, so a type's answers stay consistent among them. The procedure records the
 * answer but leaves the window standing; RunMessageBox then enables the owner, destroys the box
 * and returns the result.
 */
#include "platform/user32/controls/message_box.h"

#include <algorithm>
#include <vector>

#include "platform/base/utf_conversion.h"
#include "platform/user32/controls/control_canvas.h"
#include "platform/user32/winuser.h"

namespace brindle::platform {
namespace {

constexpr char16_t kBoxClass[] = u"BrindleMessageBox";
constexpr int kWidth = 420;
constexpr int kLineHeight = 18;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;

struct BoxButton {
  int id;
  const char16_t* label;
};

// The low four bits select the set and the icon bits above them are ignored, so 0x24 (MB_YESNO
// with MB_ICONQUESTION) gives Yes and No. The list is never empty, which lets callers use front()
// unchecked, and its order is the order on screen from left to right.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
  }
}

struct BoxRun {
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  int result = 0;
  bool done = false;
};

// Empty pieces are kept: "a\n\nb" gives three lines and empty text gives one. RunMessageBox sizes
// the box from this count and Paint draws the same split, so both have to go through here.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u'\n', start);
    lines.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The first answer wins. Setting done ends the loop in RunMessageBox at its next check.
void Finish(HWND window, BoxRun& run, int result) {
  if (run.done) return;
  run.result = result;
  run.done = true;
}

// Escape and the close request take Cancel where the box has it; a box with only OK takes OK.
int CancelAnswer(UINT type) {
  const std::vector<BoxButton> buttons = ButtonsOf(type);
  for (const BoxButton& button : buttons) {
    if (button.id == IDCANCEL) return IDCANCEL;
  }
  // 0 means no answer: MB_YESNO has two buttons and no Cancel, so Escape and a close request leave
  // that box open.
  return buttons.size() == 1 ? buttons.front().id : 0;
}

void Paint(HWND window, const BoxRun& run) {
  // Done before the canvas is tried, because WM_PAINT keeps coming while an update region remains,
  // even if this returns early.
  ValidateRect(window, nullptr);
  ControlCanvas canvas(window);
  if (!canvas.ok()) return;
  cairo_t* cairo = canvas.cairo();
  SetSourceColor(cairo, RGB(255, 255, 255));
  cairo_paint(cairo);
  SetSourceColor(cairo, RGB(240, 240, 240));
  cairo_rectangle(cairo, 0, canvas.height() - 48, canvas.width(), 48);
  cairo_fill(cairo);
  SetSourceColor(cairo, RGB(160, 160, 160));
  cairo_set_line_width(cairo, 1);
  // The half-unit offset centres the one-unit line on pixels, so it fills one row or column
  // instead of smearing over two.
  cairo_rectangle(cairo, 0.5, 0.5, canvas.width() - 1, canvas.height() - 1);
  cairo_stroke(cairo);
  HFONT bold = CreateFontW(-13, 0, 0, 0, FW_SEMIBOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
  DrawControlText(cairo, bold, run.caption, RECT{16, 10, canvas.width() - 16, 10 + kLineHeight + 4}, RGB(0, 0, 0), 0);
  DeleteObject(bold);
  // RunMessageBox reserves the same 42 above the text, and the same 48 for the strip below; change
  // them together.
  int top = 42;
  for (const std::u16string& line : Lines(run.text)) {
    DrawControlText(cairo, nullptr, line, RECT{16, top, canvas.width() - 16, top + kLineHeight}, RGB(0, 0, 0), 0);
    top += kLineHeight;
  }
  canvas.Present();
}

LRESULT BoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE has stored the pointer, so the cases that read run depend on arriving
  // after it.
  auto* run = reinterpret_cast<BoxRun*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      return TRUE;
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      const std::vector<BoxButton> buttons = ButtonsOf(run->type);
      // The last + 8 takes back the gap counted after the final button. With a client width of 420
      // and two buttons, x starts at 420 - 12 - 192 + 8 = 224; the second button sits at 320 and
      // ends at 408, 12 short of the edge.
      int x = client.right - 12 - static_cast<int>(buttons.size()) * (kButtonWidth + 8) + 8;
      for (const BoxButton& button : buttons) {
        CreateWindowExW(0, u"BUTTON", button.label, WS_CHILD | WS_VISIBLE | WS_TABSTOP, x,
                        client.bottom - 12 - kButtonHeight, kButtonWidth, kButtonHeight, window,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(button.id)), nullptr, nullptr);
        x += kButtonWidth + 8;
      }
      return 0;
    }
    case WM_PAINT:
      Paint(window, *run);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, since Paint fills the whole client area; a separate erase would
      // flicker.
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDCANCEL || id == IDOK) {
        // Escape and Enter outside a button, as IsDialogMessageW sends them.
        const int answer = id == IDCANCEL ? CancelAnswer(run->type) : ButtonsOf(run->type).front().id;
        // An IDOK with a nonzero lParam is a click on the OK button itself and goes to the loop
        // below. With lParam 0 the first button answers, so Enter in a Yes/No box gives IDYES.
        if (answer != 0 && (id == IDCANCEL || lParam == 0)) {
          Finish(window, *run, answer);
          return 0;
        }
      }
      for (const BoxButton& button : ButtonsOf(run->type)) {
        if (button.id == id) Finish(window, *run, id);
      }
      return 0;
    }
    case WM_CLOSE: {
      const int answer = CancelAnswer(run->type);
      if (answer != 0) Finish(window, *run, answer);
      // Not passed to DefWindowProcW, which would destroy the window here.
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The static runs its initializer once, even with several threads calling. A failure is remembered
// too, and every later box then returns 0.
bool RegisterBoxClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = BoxWindowProc;
    windowClass.lpszClassName = kBoxClass;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered;
}

// Centred on the owner, else on the work area.
POINT BoxPosition(HWND owner, int height) {
  RECT around{};
  if (owner == nullptr || !GetWindowRect(owner, &around)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  // On an axis where the box is larger than the area it starts at the area's edge: a 300 wide
  // owner gives (300 - 420) / 2 = -60, raised to 0.
  return {around.left + std::max(0, (around.right - around.left - kWidth) / 2),
          around.top + std::max(0, (around.bottom - around.top - height) / 2)};
}

}  // namespace

int FirstMessageBoxButton(UINT type) { return ButtonsOf(type).front().id; }

int RunMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
  if (!RegisterBoxClass()) return 0;
  BoxRun run{text, caption, type};
  // Three lines give 42 + 54 + 16 + 48 = 160.
  const int height = 42 + static_cast<int>(Lines(text).size()) * kLineHeight + 16 + 48;
  const POINT at = BoxPosition(owner, height);
  // Remembered so that an owner that was already disabled is not enabled at the end.
  const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  HWND box = CreateWindowExW(WS_EX_TOPMOST, kBoxClass, caption.c_str(), WS_POPUP | WS_CAPTION, at.x, at.y, kWidth,
                             height, owner, nullptr, nullptr, &run);
  if (box == nullptr) {
    if (ownerEnabled) EnableWindow(owner, TRUE);
    return 0;
  }
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  if (HWND first = GetWindow(box, GW_CHILD)) SetFocus(first);
  MSG message;
  bool quit = false;
  while (!run.done && IsWindow(box)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; both end the loop, but only the quit is posted again, with its
    // exit code.
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    if (!IsDialogMessageW(box, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Enabled before the box goes: a disabled owner cannot be activated when the box is destroyed,
  // and another window would come forward.
  if (ownerEnabled) EnableWindow(owner, TRUE);
  // The window holds a pointer to run on this stack frame, so it must not outlive the call.
  if (IsWindow(box)) DestroyWindow(box);
  if (owner != nullptr && IsWindowVisible(owner)) SetForegroundWindow(owner);
  if (quit) {
    PostQuitMessage(static_cast<int>(message.wParam));
    return 0;
  }
  return run.result;
}

}  // namespace brindle::platform
