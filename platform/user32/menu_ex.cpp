#include "platform/user32/winuser_menu_ex.h"

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm) {
  if (lptpm != nullptr && lptpm->cbSize != sizeof(TPMPARAMS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TrackPopupMenu(hMenu, uFlags, x, y, 0, hwnd, lptpm != nullptr ? &lptpm->rcExclude : nullptr);
}
