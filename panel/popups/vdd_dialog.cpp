// The virtual-display dialog: its window, its status line and two buttons, their layout and
// painting, and the start of the installation.
#include "panel/popups/vdd_dialog.h"

#include <algorithm>
#include <thread>

#include "panel/drawing/drawing_resources.h"
#include "panel/drawing/painters.h"
#include "panel/panel_state.h"
#include "panel/popups/hover_button.h"
#include "panel/popups/popup_buttons.h"
#include "panel/popups/popup_canvas.h"
#include "panel/popups/popup_window.h"
#include "panel/popups/vdd_install_worker.h"

namespace brindle {
namespace {

constexpr int kInstallId = 301;
constexpr int kCancelId = 302;
constexpr int kWidthDip = 372;
constexpr int kHeightDip = 148;

// Filled by OnCreate and reset to null on WM_DESTROY; the other functions take a non-null window
// to mean that the dialog is open.
struct DialogState {
  HWND window = nullptr;
  HWND status = nullptr;  // hidden STATIC: its text is the status line
  HWND install = nullptr;
  HWND cancel = nullptr;
};

DialogState& Dialog() {
  static DialogState state;  // UI thread only
  return state;
}

// For a child window the HMENU argument of CreateWindowExW carries the control id, which comes
// back in WM_COMMAND and in CtlID.
HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)); }

// Places both buttons from the bottom right corner inwards. At a scale of 1 and a client area of
// 372 by 148, both tops are 148 - 20 - 32 = 96, Install starts at 372 - 20 - 104 = 248 and Cancel
// at 248 - 8 - 78 = 162.
void Layout(HWND window) {
  const DialogState& dialog = Dialog();
  RECT client{};
  GetClientRect(window, &client);
  const int height = ScaleDip(32);
  const int top = client.bottom - ScaleDip(20) - height;
  const int installWidth = ScaleDip(104);
  const int installLeft = client.right - ScaleDip(20) - installWidth;
  const int cancelWidth = ScaleDip(78);
  SetWindowPos(dialog.install, nullptr, installLeft, top, installWidth, height, SWP_NOZORDER);
  SetWindowPos(dialog.cancel, nullptr, installLeft - ScaleDip(8) - cancelWidth, top, cancelWidth, height, SWP_NOZORDER);
  InvalidateRect(window, nullptr, FALSE);
}

void OnCreate(HWND window) {
  DialogState& dialog = Dialog();
  dialog.window = window;
  ApplyPopupFrame(window, Theme().dark);
  // Without WS_VISIBLE the control draws nothing; Paint reads its text, so whoever changes the
  // text must also invalidate the dialog.
  dialog.status = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 0, 0, window, nullptr, nullptr, nullptr);
  dialog.cancel = CreateWindowExW(0, u"BUTTON", PanelString(54).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                  0, 0, 0, 0, window, ControlId(kCancelId), nullptr, nullptr);
  dialog.install = CreateWindowExW(0, u"BUTTON", PanelString(53).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, window,
                                   ControlId(kInstallId), nullptr, nullptr);
  TrackButtonHover(dialog.cancel);
  TrackButtonHover(dialog.install);
  Layout(window);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const std::u16string status = WindowTextOf(Dialog().status);
  const bool installing = Panel().driverInstallRunning;
  DrawBuffered(dc, client, [&](float width, float height) {
    const D2D1_COLOR_F surface = ColorFromBgr(Palette(PaletteRole::Surface), 1.0f);
    CurrentRenderTarget()->Clear(&surface);
    // The outline is softened only in a dark theme without high contrast.
    const float outlineAlpha = Theme().highContrast || !Theme().dark ? 1.0f : 0.85f;
    FillRoundRect(0.5f, 0.5f, width - 1.0f, height - 1.0f, 0, Palette(PaletteRole::Surface),
                  Palette(PaletteRole::Border), outlineAlpha, 1.0f);
    DrawAppBadge(ScaleDipF(20), ScaleDipF(20), ScaleDipF(38), ScaleDipF(38));
    DrawTextBox(PanelString(51), TextFormat(TextFormatId::FontTitle), ScaleDipF(72), ScaleDipF(18),
                width - ScaleDipF(92), ScaleDipF(22), Palette(PaletteRole::Text), 0);
    DrawWrappedText(PanelString(52), TextFormat(TextFormatId::FontBody), ScaleDipF(72), ScaleDipF(44),
                    width - ScaleDipF(92), ScaleDipF(48), Palette(PaletteRole::TextMuted), ScaleDipF(18.5f),
                    ScaleDipF(14.5f));
    // At a scale of 1 the narrow line is 372 - 230 = 142 wide and runs from 20 to 162, where
    // Cancel begins; the wide one is 332 and ends at 352.
    if (!status.empty()) {
      // While installing the buttons are hidden and the line may take the whole width.
      const float statusWidth = width - ScaleDipF(installing ? 40 : 230);
      DrawTextBox(status, TextFormat(TextFormatId::FontSmall), ScaleDipF(20), ScaleDipF(102), statusWidth,
                  ScaleDipF(24), Palette(PaletteRole::Accent), 0);
    }
  });
  EndPaint(window, &paint);
}

// The accent look is for an enabled Install button; a disabled one, and Cancel in any state, get
// the plain look.
void DrawButton(const DRAWITEMSTRUCT& item) {
  const bool install = item.CtlID == kInstallId;
  if (install && (item.itemState & ODS_DISABLED) == 0) {
    DrawAccentButton(item);
  } else {
    DrawPlainPopupButton(item, install);
  }
}

// The flag is set first: it stops a second click from starting another worker, keeps
// CloseVddDialog from destroying the window and makes Paint use the wide status line.
void StartInstall(HWND window) {
  PanelState& panel = Panel();
  if (panel.driverInstallRunning) return;
  panel.driverInstallRunning = true;
  DialogState& dialog = Dialog();
  for (HWND button : {dialog.install, dialog.cancel}) {
    EnableWindow(button, FALSE);
    ShowWindow(button, SW_HIDE);
  }
  SetWindowTextW(dialog.status, PanelString(55).c_str());
  // Paints at once, so the first status is on screen before the worker starts.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The job carries two window handles by value, so the detached thread needs nothing from this
  // stack frame.
  std::thread(VddInstallWorker, VddInstallJob{panel.window, window}).detach();
}

}  // namespace

void ShowVddDialog() {
  DialogState& dialog = Dialog();
  if (dialog.window != nullptr) {
    SetForegroundWindow(dialog.window);
    return;
  }
  const HWND panel = Panel().window;
  MONITORINFO monitor{sizeof monitor};
  GetMonitorInfoW(MonitorFromWindow(panel, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& screen = monitor.rcMonitor;
  // Capping the size to the monitor also keeps the upper bounds below from falling under the lower
  // ones, which std::clamp requires.
  const int width = std::min(ScaleDip(kWidthDip), static_cast<int>(screen.right - screen.left));
  const int height = std::min(ScaleDip(kHeightDip), static_cast<int>(screen.bottom - screen.top));
  RECT owner{};
  GetWindowRect(panel, &owner);
  // Centred on the panel, then pulled back onto its monitor. With a monitor from 0 to 1920, a
  // panel from 1700 to 2100 and a width of 372, 1900 - 186 = 1714 becomes 1920 - 372 = 1548.
  const int x = std::clamp(static_cast<int>(owner.left + owner.right) / 2 - width / 2, static_cast<int>(screen.left),
                           static_cast<int>(screen.right) - width);
  const int y = std::clamp(static_cast<int>(owner.top + owner.bottom) / 2 - height / 2, static_cast<int>(screen.top),
                           static_cast<int>(screen.bottom) - height);
  // The returned handle is not needed, since WM_CREATE arrives during this call and OnCreate
  // stores it. WS_CLIPCHILDREN keeps the dialog's painting off the buttons.
  CreateWindowExW(WS_EX_TOOLWINDOW, kVddDialogClass, u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                  panel, nullptr, nullptr, nullptr);
}

// The window has to outlive a running installation, because the worker passes it on as the owner
// of the approval prompt.
void CloseVddDialog() {
  if (Dialog().window != nullptr && !Panel().driverInstallRunning) DestroyWindow(Dialog().window);
}

HWND VddDialogWindow() { return Dialog().window; }

void SetVddDialogStatus(const std::u16string& text) {
  DialogState& dialog = Dialog();
  if (dialog.window == nullptr) return;
  SetWindowTextW(dialog.status, text.c_str());
  InvalidateRect(dialog.window, nullptr, FALSE);
}

// Undoes what StartInstall did to the window but leaves driverInstallRunning alone; while that is
// still true, Install starts nothing and Cancel does not close.
void RestoreVddDialog() {
  DialogState& dialog = Dialog();
  if (dialog.window == nullptr) return;
  SetWindowTextW(dialog.status, u"");
  for (HWND button : {dialog.install, dialog.cancel}) {
    EnableWindow(button, TRUE);
    ShowWindow(button, SW_SHOW);
  }
  InvalidateRect(dialog.window, nullptr, FALSE);
}

LRESULT VddDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_SIZE:
      Layout(window);
      return 0;
    // With the handles forgotten, the next ShowVddDialog creates a new window, and late status or
    // restore calls return early.
    case WM_DESTROY:
      Dialog() = DialogState{};
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    // Not left to DefWindowProcW, which would destroy the window even during an installation.
    case WM_CLOSE:
      CloseVddDialog();
      return 0;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    // Claims the background as erased, which avoids flicker; Paint fills the client area itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST: {
      // Dragged by any free spot.
      const LRESULT hit = DefWindowProcW(window, message, wParam, lParam);
      // The buttons are child windows with hit tests of their own, so they still get their clicks.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kCancelId) CloseVddDialog();
      if (LOWORD(wParam) == kInstallId) StartInstall(window);
      return 0;
    case WM_DPICHANGED:
      MoveToSuggestedRect(window, lParam);
      Layout(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
