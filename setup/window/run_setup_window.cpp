// ShowSetupWindow: the class, a window of 480 x 330 scaled units centred in the work area, and
// the message loop with keyboard navigation among the buttons.
#include "panel/drawing/drawing_resources.h"
#include "platform/comctl32/commctrl.h"
#include "setup/window/setup_layout.h"
#include "setup/window/setup_resources.h"
#include "setup/window/setup_window.h"
#include "setup/window/setup_window_state.h"

namespace brindle {
namespace {

bool RegisterSetupClass(HINSTANCE instance) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = SetupWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kSetupWindowClass;
  // An existing class counts as success, so a second call in the same process can still create its
  // window.
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

RECT WorkArea() {
  // The result of the query is not checked; these values remain in use when it fails.
  RECT area{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

void RunMessageLoop(HWND window) {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error, and "> 0" ends the loop for both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Escape is handled before IsDialogMessageW, which would turn it into a cancel command. When
    // the state forbids closing, the key is swallowed.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
      if (IsWindow(window) && MayCloseSetupWindow(SetupWindow().state)) DestroyWindow(window);
      continue;
    }
    // IsDialogMessageW dispatches what it handles, such as Tab and the arrow keys, so those
    // messages must not be dispatched again. The loop may still receive messages after the window
    // is destroyed, hence IsWindow.
    if (IsWindow(window) && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int ShowSetupWindow(HINSTANCE instance, int showCommand) {
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RegisterSetupClass(instance)) return 1;
  // The DPI and text scale are set before the size is requested, because the window's extent is in
  // scaled units.
  SetDpi(static_cast<int>(GetDpiForSystem()));
  LoadTextScale();
  const SetupWindowExtent size = SetupWindowSize();
  const RECT work = WorkArea();
  // For a work area from 0 to 1920 and a width of 480, x is (1920 - 480) / 2 = 720. Adding
  // work.left keeps the window centred when a taskbar occupies the left edge.
  const int x = work.left + (work.right - work.left - size.width) / 2;
  const int y = work.top + (work.bottom - work.top - size.height) / 2;
  const HWND window = CreateWindowExW(0, kSetupWindowClass, u"Brindle Setup", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      x, y, size.width, size.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    ReleaseSetupResources();
    return 1;
  }
  ShowWindow(window, showCommand);
  RunMessageLoop(window);
  ReleaseSetupResources();
  return 0;
}

}  // namespace brindle
