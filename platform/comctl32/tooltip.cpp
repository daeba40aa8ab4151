// The "tooltips_class32" window: its tools, the pointer watch on the tools' windows (TTF_SUBCLASS)
// with the hover delays, and the tip drawn below the pointer.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl32/commctrl.h"
#include "platform/user32/controls/control_canvas.h"
#include "platform/user32/winuser.h"

namespace brindle::platform {
namespace {

constexpr UINT kInitialDelayMs = 500;  // TTDT_INITIAL: the double-click time
constexpr UINT kReshowDelayMs = 100;   // TTDT_RESHOW: a fifth of it
constexpr UINT kAutoPopMs = 5000;      // TTDT_AUTOPOP: ten times it
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr int kPadding = 5;
constexpr UINT_PTR kWatchId = 0x7001;

struct Tool {
  HWND window;
  UINT_PTR id;
  RECT rect;
  std::u16string text;
};

struct TooltipState {
  std::vector<Tool> tools;
  bool active = true;
  int hovered = -1;   // tool under the pointer
  int showing = -1;   // tool whose tip shows
  POINT pointer{};    // screen position of the last move
};

std::map<HWND, TooltipState>& States() {
  static auto* states = new std::map<HWND, TooltipState>();  // the UI thread's, like the windows
  return *states;
}

Tool* FindTool(TooltipState& state, HWND window, UINT_PTR id) {
  for (Tool& tool : state.tools) {
    if (tool.window == window && tool.id == id) return &tool;
  }
  return nullptr;
}

void Hide(HWND tooltip, TooltipState& state) {
  KillTimer(tooltip, kPopTimer);
  if (state.showing < 0) return;
  state.showing = -1;
  ShowWindow(tooltip, SW_HIDE);
}

void Show(HWND tooltip, TooltipState& state) {
  KillTimer(tooltip, kShowTimer);
  if (state.hovered < 0 || !state.active) return;
  const Tool& tool = state.tools[static_cast<std::size_t>(state.hovered)];
  if (tool.text.empty()) return;
  SetWindowTextW(tooltip, tool.text.c_str());
  // Measured on a scratch surface, then placed below the pointer as Windows places it.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cairo = cairo_create(scratch);
  const std::vector<int> offsets = CaretOffsets(cairo, nullptr, tool.text);
  cairo_destroy(cairo);
  cairo_surface_destroy(scratch);
  const int width = offsets.back() + 2 * kPadding + 2;
  const int height = 16 + 2 * kPadding;
  SetWindowPos(tooltip, nullptr, state.pointer.x, state.pointer.y + 20, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  state.showing = state.hovered;
  ShowWindow(tooltip, SW_SHOWNA);
  InvalidateRect(tooltip, nullptr, FALSE);
  SetTimer(tooltip, kPopTimer, kAutoPopMs, nullptr);
}

// The tool of this window under the client point; -1 when none.
int ToolAt(const TooltipState& state, HWND window, POINT point) {
  for (std::size_t i = 0; i < state.tools.size(); ++i) {
    const Tool& tool = state.tools[i];
    if (tool.window == window && !IsRectEmpty(&tool.rect) && PtInRect(&tool.rect, point)) return static_cast<int>(i);
  }
  return -1;
}

// The pointer over a tool's window, seen before the window's own procedure.
LRESULT WatchToolWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  const auto tooltip = reinterpret_cast<HWND>(data);
  auto found = States().find(tooltip);
  if (found != States().end()) {
    TooltipState& state = found->second;
    if (message == WM_MOUSEMOVE) {
      const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      POINT screen = point;
      ClientToScreen(window, &screen);
      const bool moved = screen.x != state.pointer.x || screen.y != state.pointer.y;
      state.pointer = screen;
      const int tool = ToolAt(state, window, point);
      if (tool != state.hovered) {
        const bool wasShowing = state.showing >= 0;
        state.hovered = tool;
        Hide(tooltip, state);
        if (tool >= 0) SetTimer(tooltip, kShowTimer, wasShowing ? kReshowDelayMs : kInitialDelayMs, nullptr);
        else KillTimer(tooltip, kShowTimer);
      } else if (moved && tool >= 0 && state.showing < 0) {
        // The pointer must rest for the whole delay.
        SetTimer(tooltip, kShowTimer, kInitialDelayMs, nullptr);
      }
    } else if (message == WM_MOUSELEAVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
               message == WM_MOUSEWHEEL) {
      if (message == WM_MOUSELEAVE) state.hovered = -1;
      KillTimer(tooltip, kShowTimer);
      Hide(tooltip, state);
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void Paint(HWND tooltip) {
  ValidateRect(tooltip, nullptr);
  ControlCanvas canvas(tooltip);
  if (!canvas.ok()) return;
  cairo_t* cairo = canvas.cairo();
  SetSourceColor(cairo, RGB(255, 255, 255));
  cairo_paint(cairo);
  SetSourceColor(cairo, RGB(118, 118, 118));
  cairo_set_line_width(cairo, 1);
  cairo_rectangle(cairo, 0.5, 0.5, canvas.width() - 1, canvas.height() - 1);
  cairo_stroke(cairo);
  char16_t text[1024] = {};
  GetWindowTextW(tooltip, text, 1024);
  DrawControlText(cairo, nullptr, text, RECT{kPadding + 1, 0, canvas.width(), canvas.height()}, RGB(87, 87, 87), 0);
  canvas.Present();
}

const TOOLINFOW* ToolInfo(LPARAM lParam) {
  const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
  return info != nullptr && info->cbSize >= sizeof(TOOLINFOW) - sizeof(void*) ? info : nullptr;
}

LRESULT TooltipWindowProc(HWND tooltip, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      States()[tooltip] = TooltipState{};
      return 0;
    case WM_NCDESTROY: {
      auto found = States().find(tooltip);
      if (found != States().end()) {
        for (const Tool& tool : found->second.tools) {
          if ((tool.window != nullptr) && IsWindow(tool.window)) RemoveWindowSubclass(tool.window, WatchToolWindow, kWatchId);
        }
        States().erase(found);
      }
      return 0;
    }
    case TTM_ADDTOOLW: {
      const TOOLINFOW* info = ToolInfo(lParam);
      if (info == nullptr || !IsWindow(info->hwnd)) return FALSE;
      TooltipState& state = States()[tooltip];
      Tool tool{info->hwnd, info->uId, info->rect,
                info->lpszText != nullptr && reinterpret_cast<UINT_PTR>(info->lpszText) > 0xFFFF
                    ? std::u16string(info->lpszText)
                    : std::u16string()};
      if (Tool* existing = FindTool(state, info->hwnd, info->uId)) {
        *existing = tool;
      } else {
        state.tools.push_back(tool);
      }
      if (info->uFlags & TTF_SUBCLASS) {
        SetWindowSubclass(info->hwnd, WatchToolWindow, kWatchId, reinterpret_cast<DWORD_PTR>(tooltip));
      }
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const TOOLINFOW* info = ToolInfo(lParam);
      if (info == nullptr) return 0;
      TooltipState& state = States()[tooltip];
      Hide(tooltip, state);
      state.hovered = -1;
      std::erase_if(state.tools, [&](const Tool& tool) { return tool.window == info->hwnd && tool.id == info->uId; });
      return 0;
    }
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW: {
      const TOOLINFOW* info = ToolInfo(lParam);
      if (info == nullptr) return 0;
      TooltipState& state = States()[tooltip];
      Tool* tool = FindTool(state, info->hwnd, info->uId);
      if (tool == nullptr) return 0;
      if (message == TTM_NEWTOOLRECTW) {
        tool->rect = info->rect;
      } else {
        tool->text = info->lpszText == nullptr ? std::u16string() : std::u16string(info->lpszText);
      }
      // The tip that shows follows its tool: a new text shows at once, an emptied tool hides.
      const int index = static_cast<int>(tool - state.tools.data());
      if (state.showing == index) {
        if (tool->text.empty() || IsRectEmpty(&tool->rect)) {
          Hide(tooltip, state);
        } else {
          SetWindowTextW(tooltip, tool->text.c_str());
          InvalidateRect(tooltip, nullptr, FALSE);
        }
      }
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(States()[tooltip].tools.size());
    case TTM_POP:
      Hide(tooltip, States()[tooltip]);
      return 0;
    case TTM_ACTIVATE:
      States()[tooltip].active = wParam != 0;
      if (wParam == 0) Hide(tooltip, States()[tooltip]);
      return 0;
    case WM_TIMER:
      if (wParam == kShowTimer) Show(tooltip, States()[tooltip]);
      if (wParam == kPopTimer) Hide(tooltip, States()[tooltip]);
      return 0;
    case WM_PAINT:
      Paint(tooltip);
      return 0;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return DefWindowProcW(tooltip, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace brindle::platform

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = brindle::platform::TooltipWindowProc;
    windowClass.lpszClassName = TOOLTIPS_CLASSW;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered ? TRUE : FALSE;
}
