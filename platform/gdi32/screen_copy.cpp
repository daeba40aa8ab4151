#include "platform/base/win_errors.h"
#include "platform/gdi32/wingdi_capture.h"
#include "platform/kernel32/errhandlingapi.h"

BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

BOOL GdiFlush() { return TRUE; }
