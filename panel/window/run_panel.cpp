// RunPanel: one panel per session (and per custom host port), its window classes, its first
// size, and the message loop.
#include <algorithm>

#include "panel/controls/panel_layout.h"
#include "panel/drawing/drawing_resources.h"
#include "panel/host_client/panel_host_client.h"
#include "panel/host_client/panel_workers.h"
#include "panel/panel_state.h"
#include "panel/popups/port_popover.h"
#include "panel/popups/vdd_dialog.h"
#include "panel/window/panel_messages.h"
#include "panel/window/panel_window.h"
#include "platform/combase/combaseapi.h"
#include "platform/comctl32/commctrl.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr int kFirstWidthDip = 520;
constexpr int kFirstHeightDip = 400;

std::u16string MutexName() {
  std::u16string name = u"Local\\Brindle.NativePanel";
  if (IsCustomHostPort()) {
    const std::string port = std::to_string(LocalHostPort());
    name += u".";
    // The digits are ASCII, so widening each char to char16_t needs no conversion.
    name.append(port.begin(), port.end());
  }
  return name;
}

RECT WorkArea() {
  // These values stay in place if the call below fails, so FirstSize still has a usable area to
  // limit against.
  RECT area{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

struct WindowSize {
  int width;
  int height;
};

// ScaleDip takes no DPI argument, so SetDpi must already have run with the same dpi, or the client
// part and the borders are measured at different scales. If ScaleDip gives 520 and one side border
// is 8, the width is 520 + 2 * 8 = 536, cut down to the work area when that is narrower.
WindowSize FirstSize(int dpi, const RECT& work) {
  const int side = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  const int bottom = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
  return {std::min(ScaleDip(kFirstWidthDip) + 2 * side, static_cast<int>(work.right - work.left)),
          std::min(ScaleDip(kFirstHeightDip) + bottom, static_cast<int>(work.bottom - work.top))};
}

void ActivateFirstInstance() {
  const HWND first = FindWindowW(kPanelWindowClass, nullptr);
  if (first == nullptr) return;
  // A minimized window needs SW_RESTORE to come back at its former size; SW_SHOW is enough for one
  // that is merely hidden or covered.
  ShowWindow(first, IsIconic(first) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(first);
}

// The panel's window, its popover and the driver dialog share one description.
bool RegisterPanelClasses(HINSTANCE instance) {
  const struct {
    const char16_t* name;
    WNDPROC procedure;
  } classes[] = {{kPanelWindowClass, PanelWindowProc},
                 {kPortPopoverClass, PortPopoverWndProc},
                 {kVddDialogClass, VddDialogWndProc}};
  for (const auto& entry : classes) {
    // Zeroing leaves hbrBackground null, so Windows erases nothing and each window procedure has
    // to paint its whole client area.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = entry.procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = entry.name;
    // A class that is already registered counts as success.
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  return true;
}

// Key messages carry the handle of the focused control, not of the popup around it, so children
// must match as well.
bool IsFor(HWND popup, const MSG& message) {
  return popup != nullptr && (message.hwnd == popup || IsChild(popup, message.hwnd));
}

void RunMessageLoop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A worker's record that was queued before the window went: its handler frees it.
    if (message.message >= WM_APP && message.hwnd != nullptr && !IsWindow(message.hwnd)) {
      // DispatchMessageW would drop a message whose window is destroyed, and the record it carries
      // would leak, so the handler is called directly.
      PanelOnAppMessage(message.hwnd, message.message, message.wParam, message.lParam);
      continue;
    }
    // These keys must be taken before IsDialogMessageW sees them, since it would turn Escape and
    // Enter into its own cancel and default button commands.
    if (message.message == WM_KEYDOWN && IsFor(PortPopoverWindow(), message)) {
      if (message.wParam == VK_ESCAPE) {
        DestroyPortPopover();
        continue;
      }
      if (message.wParam == VK_RETURN) {
        ApplyPortFromPopover();
        continue;
      }
    }
    // There is no IsFor test here, so F5 refreshes even while a popup has the focus.
    if (message.message == WM_KEYDOWN && message.wParam == VK_F5) {
      RequestStatusRefresh();
      RequestPeersRefresh(false);
      continue;
    }
    // Escape closes the driver dialog, but not while the installation it started runs.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && IsFor(VddDialogWindow(), message)) {
      CloseVddDialog();
      continue;
    }
    // A nonzero result means the message was already handled, including its dispatch, so sending
    // it on would process it twice.
    if (PortPopoverWindow() != nullptr && IsDialogMessageW(PortPopoverWindow(), &message)) continue;
    if (VddDialogWindow() != nullptr && IsDialogMessageW(VddDialogWindow(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

// The longer switch is tested first because "--check-updates" is also found inside
// "--check-updates-silent". At most one flag is set: a tail with both "--check-updates" and
// "--show-vdd-guide" sets explicitCheck only.
PanelStartFlags ReadPanelStartFlags(const std::u16string& tail) {
  PanelStartFlags flags;
  if (tail.find(u"--check-updates-silent") != std::u16string::npos) {
    flags.silentCheck = true;
  } else if (tail.find(u"--check-updates") != std::u16string::npos) {
    flags.explicitCheck = true;
  } else if (tail.find(u"--show-vdd-guide") != std::u16string::npos) {
    flags.guide = true;
  }
  return flags;
}

int RunPanel(HINSTANCE instance, const std::u16string& tail, int showCommand) {
  const PanelStartFlags flags = ReadPanelStartFlags(tail);
  const std::u16string mutexName = MutexName();
  // The mutex is never owned or waited on; its existence alone marks a running panel, so the
  // handle stays open until RunPanel returns.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (mutex == nullptr) return 1;
  // CreateMutexW succeeds and returns a handle even when the name exists, so only the last error
  // tells the cases apart. It must be read before another call can overwrite it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // The window class name does not include the port, so a lookup by class cannot pick out a
    // custom port's panel; such a second start just exits with 0.
    if (!IsCustomHostPort()) {
      ActivateFirstInstance();
      if (const HWND first = FindWindowW(kPanelWindowClass, nullptr)) {
        if (flags.explicitCheck) PostMessageW(first, kExplicitCheckMessage, 0, 0);
        else if (flags.silentCheck) PostMessageW(first, kSilentCheckMessage, 0, 0);
      }
    }
    CloseHandle(mutex);
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  PanelState& panel = Panel();
  // The flags are stored before the window is created, so they are already set for messages
  // handled during CreateWindowExW.
  panel.explicitCheckFlag = flags.explicitCheck;
  panel.silentCheckFlag = flags.silentCheck;
  panel.guideFlag = flags.guide;
  if (!RegisterPanelClasses(instance)) {
    CoUninitialize();
    CloseHandle(mutex);
    return 1;
  }
  // The window's monitor is unknown until it exists, so the system DPI serves for the first
  // estimate and is corrected below.
  int dpi = static_cast<int>(GetDpiForSystem());
  SetDpi(dpi);
  LoadTextScale();
  WindowSize size = FirstSize(dpi, WorkArea());
  const HWND window = CreateWindowExW(0, kPanelWindowClass, u"Brindle", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, size.width, size.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    CoUninitialize();
    CloseHandle(mutex);
    return 1;
  }
  // The window may have opened on a monitor with another DPI. The scale is then set first and the
  // size computed again from it, in the order FirstSize needs.
  if (const int windowDpi = static_cast<int>(GetDpiForWindow(window)); windowDpi != dpi) {
    dpi = windowDpi;
    SetDpi(dpi);
    size = FirstSize(dpi, WorkArea());
    SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    InitPanelTypography();
  } else {
    // Position and size stay as they are; SWP_FRAMECHANGED alone makes Windows send WM_NCCALCSIZE
    // and work out the frame again.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  // Sizing and layout come before ShowWindow, so the panel does not appear at its provisional size
  // and then jump.
  AutosizePanel();
  LayoutPanel();
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  RunMessageLoop();
  // Drawing resources go before CoUninitialize, while COM is still running on this thread.
  ReleaseD2DResources();
  CoUninitialize();
  CloseHandle(mutex);
  return 0;
}

}  // namespace brindle
