#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/winuser_cursor.h"

BOOL GetCursorInfo(PCURSORINFO) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

BOOL GetIconInfo(HICON, PICONINFO) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

BOOL DrawIconEx(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
