// PanelWindowProc: the panel window's messages, and its creation.
#include <algorithm>

#include "panel/automation/panel_automation.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/controls/panel_layout.h"
#include "panel/controls/panel_view.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/panel_workers.h"
#include "panel/paint/panel_paint.h"
#include "panel/panel_state.h"
#include "panel/panel_timers.h"
#include "panel/popups/port_popover.h"
#include "panel/popups/vdd_dialog.h"
#include "panel/rows/device_rows.h"
#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/comctl32/commctrl.h"
#include "platform/dwmapi/dwmapi.h"
#include "platform/kernel32/winbase_muldiv.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Runs the panel window from creation through its messages to its teardown. PanelWindowProc sends
// everything from WM_APP upward to PanelOnAppMessage and gives the larger jobs among the rest to
// small handlers, which change the shared panel state, lay the panel out and redraw it. The window
// has no caption, so the size limits and the client area calculation must use the same side and
// bottom frame widths. PanelOnCreate stores the window handle in the state, and OnDestroy clears
// it and ends the message loop.
constexpr int kPanelWidthDip = 520;
constexpr int kMinHeightDip = 400;
constexpr int kMaxHeightDip = 680;
constexpr int kRowTooltipTool = 9001;

// The frame on one side, so a full width needs it twice.
int SideFrame(int dpi) {
  return GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}
// Counted once in a height, because the client area starts at the very top of the window.
int BottomFrame(int dpi) {
  return GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
}

// These macros keep the sign: while the mouse is captured, a point left of or above the client
// area is negative.
POINT ClientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

void Redraw(HWND window, UINT flags) { RedrawWindow(window, nullptr, nullptr, flags); }

void OnSize(HWND window, WPARAM type, LPARAM lParam) {
  constexpr WPARAM kMinimized = 1;  // SIZE_MINIMIZED
  const int width = GET_X_LPARAM(lParam);
  const int height = GET_Y_LPARAM(lParam);
  // A minimized window keeps its last layout and render target, as a size of zero is of no use to
  // either.
  if (type == kMinimized || width == 0 || height == 0) return;
  if (ID2D1HwndRenderTarget* target = Drawing().panelTarget) {
    const D2D1_SIZE_U size{static_cast<UINT32>(width), static_cast<UINT32>(height)};
    // A target that cannot take the new size is dropped, not drawn on at the old one.
    if (FAILED(target->Resize(&size))) DiscardPanelRenderTarget();
  }
  LayoutPanel();
  // RDW_UPDATENOW paints before the call returns, so the content keeps pace with the edge during a
  // size drag.
  if (IsWindowVisible(window)) Redraw(window, RDW_INVALIDATE | RDW_UPDATENOW);
}

void OnThemeChange(HWND window) {
  DiscardPanelRenderTarget();
  LoadPanelTheme();
  InitPanelTypography();
  LayoutPanel();
  Redraw(window, RDW_INVALIDATE);
}

void OnDpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
  DiscardPanelRenderTarget();
  const int dpi = GET_X_LPARAM(static_cast<LPARAM>(wParam));
  // The low word of wParam holds the new dpi; below 96 the old scale stays. This comes before
  // SetWindowPos, which can send WM_SIZE and so start a layout that needs the new scale.
  if (dpi >= 96) SetDpi(dpi);
  InitPanelTypography();
  if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER);
  } else {
    AutosizePanel();
  }
  LayoutPanel();
  Redraw(window, RDW_INVALIDATE);
}

// The width is fixed and the height is limited, both as client size plus frame. At 96 dpi the
// client is 520 wide and 400 to 680 high.
void OnSizing(WPARAM edge, RECT& rect) {
  const int dpi = Dpi();
  const int width = ScaleDip(kPanelWidthDip) + 2 * SideFrame(dpi);
  const int minHeight = ScaleDip(kMinHeightDip) + BottomFrame(dpi);
  const int maxHeight = ScaleDip(kMaxHeightDip) + BottomFrame(dpi);
  rect.right = rect.left + width;
  const int height = std::clamp(static_cast<int>(rect.bottom - rect.top), minHeight, maxHeight);
  if (height == rect.bottom - rect.top) return;
  // The dragged edge is corrected so that the opposite one stays still. A top edge dragged to a
  // height of 300, with 400 as the minimum, is put back up by 100.
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
    rect.top = rect.bottom - height;
  } else {
    rect.bottom = rect.top + height;
  }
}

void OnMouseMove(HWND window, POINT point) {
  PanelState& panel = Panel();
  const int hover = PanelControlAt(point);
  if (hover != panel.hoverId) {
    panel.hoverId = hover;
    InvalidateRect(window, nullptr, FALSE);
  }
  UpdateRowTooltip(RowCopyTargetAt(point));
  // TME_LEAVE reports once and then lapses, so it is requested again with each move. Without it no
  // WM_MOUSELEAVE would come, and hover and tooltip would remain.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
  TrackMouseEvent(&track);
}

void OnMouseWheel(WPARAM wParam) {
  PanelState& panel = Panel();
  // A full notch of 120 scrolls 48 dips, and finer wheels scroll in proportion: a delta of 30 at
  // 96 dpi gives 12. Turning the wheel up is positive, hence the subtraction below.
  const int step = MulDiv(GET_WHEEL_DELTA_WPARAM(wParam), ScaleDip(48), WHEEL_DELTA);
  panel.scroll = std::clamp(panel.scroll - step, 0, MaxScroll());
  LayoutPanel();
  InvalidateRect(panel.window, nullptr, FALSE);
}

// Timers go first so that no tick meets a half dismantled panel, then the windows that belong to
// the panel, then its drawing resources and its handle.
void OnDestroy(HWND window) {
  PanelState& panel = Panel();
  for (UINT_PTR id : {kStatusTimer, kShareCopiedTimer, kPeersTimer, kDirectCopiedTimer, kStartUpdateTimer,
                      kDailyUpdateTimer, kAnimationTimer, kSpinnerTimer, kCooldownTimer, kRowCopiedTimer,
                      kTailscaleAiCopiedTimer, kDirectAiCopiedTimer, kWakeResultTimer}) {
    KillTimer(window, id);
  }
  DestroyPortPopover();
  if (const HWND dialog = VddDialogWindow()) DestroyWindow(dialog);
  if (panel.tooltip != nullptr) DestroyWindow(panel.tooltip);
  panel.tooltip = nullptr;
  DiscardPanelRenderTarget();
  DisconnectPanelAutomation(window);
  SetThemedWindow(nullptr);
  // From here on WindowAlive is false, so worker records that still arrive are freed without being
  // acted on.
  panel.window = nullptr;
  ResetPanelViewCache();
  PostQuitMessage(0);
}

// The tooltip window with its five tools; texts and rectangles come with the view and layout.
void CreatePanelTooltip(HWND window) {
  PanelState& panel = Panel();
  panel.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, nullptr, nullptr);
  // The handle stays null in the state, and UpdateRowTooltip returns early on that.
  if (panel.tooltip == nullptr) return;
  for (int id : {static_cast<int>(RemoteUnlock), static_cast<int>(DirPortPill), static_cast<int>(DirResetBtn),
                 static_cast<int>(FooterVersion), kRowTooltipTool}) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With TTF_SUBCLASS the tooltip watches the panel's mouse messages by itself, so none have to
    // be relayed to it.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = static_cast<UINT_PTR>(id);
    SendMessageW(panel.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// The hand over a row's relay link or copy target.
bool SetRowCursor(HWND window, LPARAM lParam) {
  // Over the frame the default procedure has to choose the cursor, such as the sizing arrows.
  if (LOWORD(lParam) != HTCLIENT) return false;
  POINT point{};
  // WM_SETCURSOR carries no position, so the pointer is asked for and converted to client
  // coordinates.
  GetCursorPos(&point);
  ScreenToClient(window, &point);
  if (RowRelayLinkAt(point) < 0 && RowCopyTargetAt(point) < 0) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return true;
}

}  // namespace

void PanelOnCreate(HWND window) {
  PanelState& panel = Panel();
  // Stored before the rest of the setup, because many functions of the panel work from this handle
  // and take no window argument.
  panel.window = window;
  SetDpi(static_cast<int>(GetDpiForWindow(window)));
  SetThemedWindow(window);
  EnsureD2DResources();
  LoadPanelTheme();
  panel.shareTab = ReadShareTab();
  // The header and both switches start at their end positions, so opening the panel animates
  // nothing. The header is 72 for tab 1 and 120 otherwise.
  panel.headerHeight = panel.headerTarget = panel.shareTab == 1 ? 72.0f : 120.0f;
  panel.togglePos = panel.status.direct.enabled ? 1.0f : 0.0f;
  panel.tabPos = panel.shareTab == 1 ? 1.0f : 0.0f;
  // One line of frame extended at the top keeps the window shadow although the caption is gone.
  const MARGINS margins{0, 0, 1, 0};
  DwmExtendFrameIntoClientArea(window, &margins);
  CreatePanelTooltip(window);
  ResetPanelViewCache();
  panel.firstStatusApplied = false;
  InitPanelTypography();
  // Asked for directly, so the first view is right about the service before a status result
  // arrives.
  panel.status.remoteUnlock = QueryServiceInstalled();
  RefreshPanelView(true);
  SetTimer(window, kStatusTimer, 2000, nullptr);
  SetTimer(window, kPeersTimer, 8000, nullptr);
  const bool startFlag = panel.explicitCheckFlag || panel.silentCheckFlag || panel.guideFlag;
  // A start with a flag acts after 600 ms; an ordinary one leaves the panel 5 s before its silent
  // check.
  SetTimer(window, kStartUpdateTimer, startFlag ? 600 : 5000, nullptr);
  SetTimer(window, kDailyUpdateTimer, 86400000, nullptr);
  // The first rounds start now, not after the 2 s and 8 s of their timers.
  RequestStatusRefresh();
  RequestPeersRefresh(false);
}

void UpdateRowTooltip(int row) {
  PanelState& panel = Panel();
  // Runs on each mouse move, so a pointer that stays off the rows costs no tooltip messages.
  if (panel.tooltip == nullptr || (row == -1 && panel.tooltipRow == -1)) return;
  panel.tooltipRow = row;
  // A row out of range or without a URL gets an empty rectangle and an empty text, which turns the
  // tool off.
  const bool shown = row >= 0 && row < PanelPeerCount() && !GetPanelPeer(row).url.empty();
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = panel.window;
  tool.uId = kRowTooltipTool;
  tool.rect = shown ? RowCopyTargetRect(row) : RECT{};
  SendMessageW(panel.tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  SetTooltipText(kRowTooltipTool, shown ? GetPanelPeer(row).url : std::u16string());
}

LRESULT PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PanelState& panel = Panel();
  // The range also takes in registered messages; PanelOnAppMessage passes numbers it does not know
  // to DefWindowProcW.
  if (message >= WM_APP) return PanelOnAppMessage(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      PanelOnCreate(window);
      return 0;
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case WM_SIZE:
      OnSize(window, wParam, lParam);
      return 0;
    case WM_PAINT:
      PanelOnPaint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, so Windows does not fill it before each paint and cause
      // flicker.
      return 1;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
      // Outside the span between PanelOnCreate and OnDestroy there is no panel whose theme could
      // be reloaded.
      if (panel.window != nullptr) OnThemeChange(window);
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE:
      DiscardPanelRenderTarget();
      if (const UINT dpi = GetDpiForWindow(window); dpi > 95) SetDpi(static_cast<int>(dpi));
      InitPanelTypography();
      AutosizePanel();
      LayoutPanel();
      Redraw(window, RDW_INVALIDATE);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(window, wParam, lParam);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const int dpi = Dpi();
      // A lower floor than the one in OnSizing, 400 by 315 dips against 520 by 400, and one that
      // also holds for size changes made without a drag.
      info->ptMinTrackSize.x = MulDiv(400, dpi, 96) + 2 * SideFrame(dpi);
      info->ptMinTrackSize.y = MulDiv(315, dpi, 96) + BottomFrame(dpi);
      return 0;
    }
    case WM_SIZING:
      OnSizing(wParam, *reinterpret_cast<RECT*>(lParam));
      // Tells Windows that the message was handled and the rectangle may have been changed.
      return 1;
    case WM_ENTERSIZEMOVE:
      panel.userSized = true;
      return 0;
    case WM_NCCALCSIZE:
      if (wParam) {
        // No caption: the client keeps the window's top and loses the frame elsewhere.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        const int dpi = Dpi();
        // rgrc[0] comes in as the window rectangle and goes out as the client rectangle. Its top
        // is left alone, so the resize edge up there has to come from PanelHitTest.
        params->rgrc[0].left += SideFrame(dpi);
        params->rgrc[0].right -= SideFrame(dpi);
        params->rgrc[0].bottom -= BottomFrame(dpi);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCHITTEST:
      return PanelHitTest(window, lParam);
    case WM_SETCURSOR:
      if (SetRowCursor(window, lParam)) return 1;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
      OnMouseMove(window, ClientPoint(lParam));
      return 0;
    case WM_MOUSELEAVE:
      panel.hoverId = 0;
      UpdateRowTooltip(-1);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      PanelOnMouseDown(ClientPoint(lParam));
      return 0;
    case WM_LBUTTONUP:
      PanelOnMouseUp(ClientPoint(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Capture can also be lost to another window in mid-press. The press is then forgotten, and
      // a later release does nothing.
      panel.pressedId = 0;
      panel.pressedRelayRow = -1;
      panel.pressedCopyRow = -1;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(wParam);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        MovePanelFocus((GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return 0;
      }
      // Bit 30 is set when the key was already down, so holding it runs the command once and not
      // with every repeat.
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && (lParam & (1 << 30)) == 0) {
        OnPanelCommand(panel.focusId);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_TIMER:
      PanelOnTimer(window, wParam);
      return 0;
    case WM_GETOBJECT:
      return OnPanelGetObject(window, wParam, lParam);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace brindle
