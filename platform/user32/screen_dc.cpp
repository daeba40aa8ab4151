// GetDC(NULL): a DC of the screen of the calling thread's desktop.
#include "platform/base/win_errors.h"
#include "platform/gdi32/screen_dc.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/winuser_screen_dc.h"

using namespace brindle::platform;

HDC GetDC(HWND hWnd) {
  if (hWnd != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Looked up on each call, so the DC follows the thread's current desktop; a desktop without a
  // display name is reported as access denied.
  const std::string display = DesktopDisplayName(ThreadDesktopName());
  if (display.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return CreateScreenDc(display);
}

// The window plays no part; the DC alone decides the result.
int ReleaseDC(HWND, HDC hDC) { return ReleaseScreenDc(hDC) ? 1 : 0; }
