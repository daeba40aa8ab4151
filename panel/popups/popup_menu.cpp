// ShowPopupMenu: the menu's layout, its nested loop and its window procedure.
#include "panel/popups/popup_menu.h"

#include <algorithm>
#include <cmath>

#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/popups/popup_canvas.h"
#include "platform/dwmapi/dwmapi.h"

namespace brindle {
namespace {

constexpr int kScreenMargin = 4;  // pixels, not scaled

// One ShowPopupMenu call: lives on its stack, the window's user data.
struct MenuRun {
  // Parallel to tops and heights: index i means the same row in all three, measured in client
  // pixels.
  std::vector<PopupMenuItem> items;
  std::vector<int> tops;
  std::vector<int> heights;
  int highlighted = -1;
  // Stays 0 unless Choose sets it, so 0 reports a dismissal and can't serve as a real item's id.
  int result = 0;
  bool done = false;
  // True while a request for WM_MOUSELEAVE is pending.
  bool tracking = false;
};

bool Selectable(const PopupMenuItem& item) { return item.id != 0 && !item.disabled; }

// The item whose band holds the client y; -1 for none, a separator or a disabled item.
int HitItem(const MenuRun& run, int y) {
  // The bands are half-open, so a shared edge belongs to the lower row. With tops 5 and 33 and
  // heights of 28, y = 33 hits the second row, and y = 3 in the top padding hits none.
  for (std::size_t i = 0; i < run.items.size(); ++i) {
    if (y >= run.tops[i] && y < run.tops[i] + run.heights[i]) {
      return Selectable(run.items[i]) ? static_cast<int>(i) : -1;
    }
  }
  return -1;
}

// The index must be that of a selectable item; both callers check this. The result and done are
// set before DestroyWindow, which sends its messages to the window procedure before it returns.
void Choose(HWND window, MenuRun& run, int index) {
  run.result = run.items[static_cast<std::size_t>(index)].id;
  run.done = true;
  DestroyWindow(window);
}

// Leaves result at 0. With done already set, a deactivation during the destruction does not
// dismiss a second time.
void Dismiss(HWND window, MenuRun& run) {
  run.done = true;
  DestroyWindow(window);
}

void Highlight(HWND window, MenuRun& run, int index) {
  // Spares a repaint for each mouse move within the same row.
  if (run.highlighted == index) return;
  run.highlighted = index;
  InvalidateRect(window, nullptr, FALSE);
}

// Rows are placed by the same tops and heights that HitItem tests, so the picture and the click
// areas agree.
void Paint(HWND window, const MenuRun& run) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const bool dark = Theme().dark;
  DrawBuffered(dc, client, [&](float width, float height) {
    {
      const D2D1_COLOR_F surface = ColorFromBgr(Palette(PaletteRole::Surface), 1.0f);
      CurrentRenderTarget()->Clear(&surface);
    }
    if (auto border = OwnedBrush(Palette(PaletteRole::Border), dark ? 1.0f : 0.9f)) {
      // The half-pixel inset centres the 1-wide stroke on a row of pixels, which keeps the
      // straight edges sharp.
      const D2D1_ROUNDED_RECT outline{{0.5f, 0.5f, width - 0.5f, height - 0.5f}, ScaleDipF(8), ScaleDipF(8)};
      CurrentRenderTarget()->DrawRoundedRectangle(&outline, border.Get(), 1.0f, nullptr);
    }
    for (std::size_t i = 0; i < run.items.size(); ++i) {
      const PopupMenuItem& item = run.items[i];
      const float top = static_cast<float>(run.tops[i]);
      const float itemHeight = static_cast<float>(run.heights[i]);
      const float centre = top + itemHeight / 2;
      if (item.id == 0) {
        if (auto line = OwnedBrush(Palette(PaletteRole::Border), dark ? 0.9f : 0.75f)) {
          CurrentRenderTarget()->DrawLine({static_cast<float>(ScaleDip(10)), centre},
                                          {width - static_cast<float>(ScaleDip(10)), centre}, line.Get(), 1.0f, nullptr);
        }
        continue;
      }
      if (static_cast<int>(i) == run.highlighted && Selectable(item)) {
        FillRoundRect(static_cast<float>(ScaleDip(5)), top + ScaleDip(1), width - ScaleDip(10), itemHeight - ScaleDip(2),
                      ScaleDipF(6), Palette(PaletteRole::ControlHover), Palette(PaletteRole::ControlHover), 0.0f, 0.0f);
      }
      // The glyph sits left of the text, which starts at 30 for each item, checked or not, so
      // captions line up.
      if (item.checked) {
        DrawCheckGlyph(static_cast<float>(ScaleDip(18)), centre,
                       item.disabled ? Palette(PaletteRole::TextMuted) : Palette(PaletteRole::Accent));
      }
      DrawTextBox(item.text, TextFormat(TextFormatId::FontBody), static_cast<float>(ScaleDip(30)), top,
                  std::max(1.0f, width - ScaleDip(44)), itemHeight,
                  item.disabled ? Palette(PaletteRole::TextMuted) : Palette(PaletteRole::Text), 0);
    }
  });
  EndPaint(window, &paint);
}

// The static makes the attempt once per process and keeps its outcome, failure included. A class
// that already exists counts as success.
bool RegisterMenuClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PopupMenuWndProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kPopupMenuClass;
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

int NextSelectableItem(const std::vector<PopupMenuItem>& items, int highlighted, bool backwards) {
  const int count = static_cast<int>(items.size());
  if (count == 0) return -1;
  // From no highlight, Down lands on the first item and Up on the last.
  int index = highlighted < 0 ? (backwards ? count : -1) : highlighted;
  // The last of the count steps returns to the starting row, so a single selectable item that is
  // already highlighted finds itself.
  for (int step = 0; step < count; ++step) {
    // C++ gives a remainder the sign of the dividend, hence the added count. With 3 items, Up from
    // 0 gives (-1 % 3 + 3) % 3 = 2.
    index = ((index + (backwards ? -1 : 1)) % count + count) % count;
    if (Selectable(items[static_cast<std::size_t>(index)])) return index;
  }
  return -1;
}

POINT PopupMenuPosition(int x, int y, int width, int height, const RECT& monitor, int rowHeight) {
  const int left = static_cast<int>(monitor.left) + kScreenMargin;
  // std::clamp needs its upper bound no lower than its lower one, which the inner max ensures for
  // a menu wider than the monitor. On a monitor from 0 to 1920 with width 164, x = 1900 becomes
  // 1752.
  POINT at{std::clamp(x, left, std::max(left, static_cast<int>(monitor.right) - width - kScreenMargin)), y};
  // With bottom = 1080, y = 1000, height = 94 and rowHeight = 28, 1094 passes 1076, so the menu
  // opens at 1000 - 94 - 28 = 878. The max keeps a tall menu's top on the monitor.
  if (y + height > monitor.bottom - kScreenMargin) {
    at.y = std::max(static_cast<int>(monitor.top) + kScreenMargin, y - height - rowHeight);
  }
  return at;
}

int ShowPopupMenu(HWND owner, int x, int y, const std::vector<PopupMenuItem>& items) {
  if (items.empty() || !RegisterMenuClass()) return 0;
  MenuRun run;
  run.items = items;
  int top = ScaleDip(5);
  float widest = 0;
  for (const PopupMenuItem& item : items) {
    // Unscaled, an item, a separator and an item get the tops 5, 33 and 42. The rows end at 70 and
    // the window is 75 high.
    const int height = item.id == 0 ? ScaleDip(9) : ScaleDip(28);
    run.tops.push_back(top);
    run.heights.push_back(height);
    top += height;
    if (item.id != 0) widest = std::max(widest, MeasureText(item.text, TextFormat(TextFormatId::FontBody)));
  }
  const int height = top + ScaleDip(5);
  // Paint takes 44 of the width for the margins around the text, so adding 50 leaves the widest
  // caption a little room. Rounding up keeps the cast from cutting off a fraction.
  const int width = std::max(ScaleDip(164), ScaleDip(50) + static_cast<int>(std::ceil(widest)));
  MONITORINFO monitor{sizeof monitor};
  GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &monitor);
  const POINT at = PopupMenuPosition(x, y, width, height, monitor.rcMonitor, ScaleDip(28));
  // The window gets a pointer to run on this stack frame, so it must be destroyed before the
  // function returns.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupMenuClass, u"", WS_POPUP | WS_VISIBLE, at.x,
                                at.y, width, height, owner, nullptr, GetModuleHandleW(nullptr), &run);
  if (window == nullptr) return 0;
  const DWORD corner = DWMWCP_ROUND;
  DwmSetWindowAttribute(window, DWMWA_WINDOW_CORNER_PREFERENCE, &corner, sizeof corner);
  // The menu must be active for a click elsewhere to reach it as WM_ACTIVATE, and needs the focus
  // to receive the arrow keys, Enter and Escape.
  SetForegroundWindow(window);
  SetFocus(window);
  MSG message;
  // GetMessageW takes messages for all of the thread's windows, so the owner keeps working while
  // the menu is open. Testing done before each wait ends the loop as soon as a dispatched message
  // has closed the menu.
  while (!run.done && IsWindow(window)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The quit belongs to the caller's loop.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Reached with a live window after a break; left open, it would keep a pointer to the dead run.
  if (IsWindow(window)) DestroyWindow(window);
  return run.result;
}

LRESULT PopupMenuWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return TRUE;
  }
  auto* run = reinterpret_cast<MenuRun*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no run yet and take the default path.
  if (run == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    // Also ends the loop when something other than Choose or Dismiss destroys the window, such as
    // the owner's own destruction.
    case WM_DESTROY:
      run->done = true;
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE && !run->done) {
        Dismiss(window, *run);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        Dismiss(window, *run);
      } else if (wParam == VK_RETURN) {
        if (run->highlighted >= 0 && Selectable(run->items[static_cast<std::size_t>(run->highlighted)])) {
          Choose(window, *run, run->highlighted);
        }
      } else if (wParam == VK_UP || wParam == VK_DOWN) {
        const int next = NextSelectableItem(run->items, run->highlighted, wParam == VK_UP);
        if (next >= 0) Highlight(window, *run, next);
      }
      return 0;
    case WM_MOUSEMOVE:
      // Leave tracking ends once WM_MOUSELEAVE is sent, so it is requested again on the first move
      // after that.
      if (!run->tracking) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        run->tracking = TrackMouseEvent(&track) != FALSE;
      }
      Highlight(window, *run, HitItem(*run, GET_Y_LPARAM(lParam)));
      return 0;
    case WM_LBUTTONUP: {
      // Choosing happens on release. Over a separator or a disabled item nothing happens and the
      // menu stays open.
      const int hit = HitItem(*run, GET_Y_LPARAM(lParam));
      if (hit >= 0) Choose(window, *run, hit);
      return 0;
    }
    case WM_MOUSELEAVE:
      run->tracking = false;
      Highlight(window, *run, -1);
      return 0;
    case WM_PAINT:
      Paint(window, *run);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
