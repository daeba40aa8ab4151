// The port popover: its window, its two children, its layout and painting, and the port rule.
#include "panel/popups/port_popover.h"

#include <algorithm>
#include <cwchar>

#include "foundation/text.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/popups/hover_button.h"
#include "panel/popups/popup_buttons.h"
#include "panel/popups/popup_canvas.h"
#include "panel/popups/popup_window.h"
#include "platform/dwmapi/dwmapi.h"

namespace brindle {
namespace {

constexpr int kEditId = 151;
constexpr int kApplyId = 152;
constexpr int kWidthDip = 248;
constexpr int kHeightDip = 110;
constexpr int kScreenMargin = 6;  // pixels to the monitor's edge, not scaled
// This port and the next lie within the accepted range but are refused by IsAcceptablePortText.
constexpr unsigned long kTailscalePort = 7443;
constexpr unsigned long kLocalHostPort = 17581;

// There is one popover at most, and a null window means it is closed. WM_DESTROY puts all fields
// back to these defaults.
struct PopoverState {
  HWND window = nullptr;
  HWND edit = nullptr;
  HWND button = nullptr;
  // Owned here, not by the edit control: Layout deletes it when replacing it, and WM_DESTROY
  // deletes the last one.
  HFONT editFont = nullptr;
  std::u16string error;
  bool errorShown = false;
};

PopoverState& Popover() {
  static PopoverState state;  // UI thread only
  return state;
}

void Layout(HWND window) {
  PopoverState& popover = Popover();
  // A negative height asks for the character height rather than the cell height.
  HFONT font = CreateFontW(-ScaleDip(13), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"Consolas");
  // The edit gets the new font before the old one is deleted, so it never holds a deleted handle
  // in between.
  SendMessageW(popover.edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (popover.editFont != nullptr) DeleteObject(popover.editFont);
  popover.editFont = font;
  // Fits inside the box that Paint draws at 14, 36 with size 122 by 28, leaving 7 at the left and
  // right and 5 above and below. Change the two together.
  SetWindowPos(popover.edit, nullptr, ScaleDip(21), ScaleDip(41), ScaleDip(108), ScaleDip(18), SWP_NOZORDER);
  SetWindowPos(popover.button, nullptr, ScaleDip(144), ScaleDip(36), ScaleDip(90), ScaleDip(28), SWP_NOZORDER);
  InvalidateRect(window, nullptr, FALSE);
}

void OnCreate(HWND window) {
  PopoverState& popover = Popover();
  // ShowPortPopover discards the handle CreateWindowExW returns, so this is what marks the popover
  // as open.
  popover.window = window;
  ApplyPopupFrame(window, Theme().dark);
  const DWORD border = Palette(PaletteRole::Border);
  DwmSetWindowAttribute(window, DWMWA_BORDER_COLOR, &border, sizeof border);
  const std::u16string port = Utf8ToWide(std::to_string(Panel().status.direct.port));
  popover.edit = CreateWindowExW(0, u"EDIT", port.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL,
                                 0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr,
                                 nullptr);
  popover.button = CreateWindowExW(0, u"BUTTON", PanelString(24).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                   0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kApplyId)),
                                   nullptr, nullptr);
  TrackButtonHover(popover.button);
  Layout(window);
  // Selects the whole port, so that typing replaces it.
  SendMessageW(popover.edit, EM_SETSEL, 0, -1);
  SetFocus(popover.edit);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const PopoverState& popover = Popover();
  DrawBuffered(dc, client, [&](float width, float) {
    {
      const D2D1_COLOR_F surface = ColorFromBgr(Palette(PaletteRole::Surface), 1.0f);
      CurrentRenderTarget()->Clear(&surface);
    }
    DrawTextBox(PanelString(22), TextFormat(TextFormatId::FontBodySemibold), ScaleDipF(14), ScaleDipF(12),
                width - ScaleDipF(28), ScaleDipF(18), Palette(PaletteRole::Text), 0);
    // The visible frame of the edit field: the control itself is created without a border.
    FillRoundRect(ScaleDipF(14), ScaleDipF(36), ScaleDipF(122), ScaleDipF(28), ScaleDipF(7),
                  Palette(PaletteRole::Background), Palette(PaletteRole::Border), 1.0f, 1.0f);
    const bool error = popover.errorShown;
    DrawWrappedText(error ? popover.error : PanelString(23), TextFormat(TextFormatId::FontSmall), ScaleDipF(14),
                    ScaleDipF(72), width - ScaleDipF(28), ScaleDipF(34),
                    error ? RGB(0xE0, 0x44, 0x3E) : Palette(PaletteRole::TextMuted));
  });
  EndPaint(window, &paint);
}

// The message replaces the hint text and stays until the popover closes; editing the port does not
// clear it.
void ShowPortError() {
  PopoverState& popover = Popover();
  popover.error = PanelString(26);
  popover.errorShown = true;
  InvalidateRect(popover.window, nullptr, FALSE);
}

}  // namespace

// An empty text leaves port untouched, but other refused texts may already have written it, so use
// port only when the result is true.
bool IsAcceptablePortText(const std::u16string& text, unsigned long& port) {
  if (text.empty()) return false;
  const std::wstring wide(text.begin(), text.end());
  wchar_t* end = nullptr;
  port = std::wcstoul(wide.c_str(), &end, 10);
  if (end == wide.c_str() || *end != L'\0') return false;
  // wcstoul alone would take leading spaces and a sign, so " 8080" or "+8080" is refused here. A
  // number too large comes back as ULONG_MAX and fails the range below.
  if (wide.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  return port >= 1024 && port <= 65535 && port != kTailscalePort && port != kLocalHostPort;
}

void ShowPortPopover() {
  PopoverState& popover = Popover();
  // A second call while the popover is open closes it. DestroyWindow runs WM_DESTROY before
  // returning, so the state is already reset by then.
  if (popover.window != nullptr) {
    DestroyWindow(popover.window);
    return;
  }
  // ApplyPortFromPopover does nothing while this flag is set, so each opening clears it.
  Panel().portChangeRunning = false;
  popover.error.clear();
  popover.errorShown = false;
  const RECT pill = PanelControlScreenRect(DirPortPill);
  MONITORINFO monitor{sizeof monitor};
  GetMonitorInfoW(MonitorFromWindow(Panel().window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& screen = monitor.rcMonitor;
  const int width = ScaleDip(kWidthDip);
  const int height = ScaleDip(kHeightDip);
  // The max keeps the clamp's bounds in order even if the popover is wider than the monitor.
  const int x = std::clamp(static_cast<int>(pill.left), static_cast<int>(screen.left) + kScreenMargin,
                           std::max(static_cast<int>(screen.left) + kScreenMargin,
                                    static_cast<int>(screen.right) - width - kScreenMargin));
  int y = pill.bottom + ScaleDip(6);
  // Flips above the pill when there is no room below. Unscaled, with the screen's bottom at 1080
  // and the pill from 952 to 980, 980 + 110 + 6 = 1096 passes 1074, so y = 952 - 110 - 6 = 836.
  if (screen.bottom - kScreenMargin < pill.bottom + height + ScaleDip(6)) {
    y = std::max(static_cast<int>(screen.top) + kScreenMargin, static_cast<int>(pill.top) - height - ScaleDip(6));
  }
  // WS_CLIPCHILDREN keeps Paint's full-client copy from covering the edit and the button.
  CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPortPopoverClass, u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x,
                  y, width, height, Panel().window, nullptr, nullptr, nullptr);
}

void ApplyPortFromPopover() {
  PanelState& panel = Panel();
  PopoverState& popover = Popover();
  if (popover.window == nullptr || panel.portChangeRunning) return;
  unsigned long port = 0;
  if (!IsAcceptablePortText(WindowTextOf(popover.edit), port)) {
    ShowPortError();
    return;
  }
  // An unchanged port only closes the popover; no request is posted.
  if (static_cast<int>(port) == panel.status.direct.port) {
    DestroyWindow(popover.window);
    return;
  }
  // The status takes the new port before the refresh, so the panel shows it without waiting for
  // the request. DestroyWindow resets the popover's state, but port is a local and still valid for
  // the body, for example {"port":8080}.
  panel.portChangeRunning = true;
  panel.status.direct.port = static_cast<int>(port);
  RefreshPanelView(false);
  DestroyWindow(popover.window);
  PostDirectSettingsAsync("{\"port\":" + std::to_string(port) + "}");
}

void DestroyPortPopover() {
  if (Popover().window != nullptr) DestroyWindow(Popover().window);
}

HWND PortPopoverWindow() { return Popover().window; }

LRESULT PortPopoverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PopoverState& popover = Popover();
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_DESTROY:
      // The font must go before the reset on the next line, which drops its handle. The reset also
      // makes PortPopoverWindow return null.
      if (popover.editFont != nullptr) DeleteObject(popover.editFont);
      popover = PopoverState{};
      return 0;
    case WM_ACTIVATE:
      // A click elsewhere closes the popover.
      if (LOWORD(wParam) == WA_INACTIVE) {
        DestroyWindow(window);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
      Paint(window);
      return 0;
    // The Apply button is the only owner-drawn child, so the control id needs no check.
    case WM_DRAWITEM:
      DrawAccentButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    // Paint clears the whole client area itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      // The edit's notifications arrive as WM_COMMAND too, and this test lets them pass without
      // effect.
      if (LOWORD(wParam) == kApplyId && HIWORD(wParam) == BN_CLICKED) ApplyPortFromPopover();
      return 0;
    case WM_CTLCOLOREDIT: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      // SetBkColor colours the cells behind the characters and the returned brush the rest of the
      // field, so both must match. The brush stays the theme's and must not be deleted here.
      SetBkColor(dc, Palette(PaletteRole::Background));
      SetTextColor(dc, Palette(PaletteRole::Text));
      return reinterpret_cast<LRESULT>(Theme().backgroundBrush);
    }
    case WM_DPICHANGED:
      MoveToSuggestedRect(window, lParam);
      // Places the children again and makes a new font, since the earlier sizes were scaled for
      // the previous DPI.
      Layout(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
