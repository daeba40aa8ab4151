#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/winuser_screen_dc.h"

HDC GetDC(HWND) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

int ReleaseDC(HWND, HDC) { return 0; }
