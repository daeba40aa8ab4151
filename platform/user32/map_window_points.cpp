#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/winuser_map_window_points.h"
#include "platform/user32/winuser_client_area.h"

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  POINT from{};
  POINT to{};
  if ((hWndFrom != nullptr && !ClientToScreen(hWndFrom, &from)) || (hWndTo != nullptr && !ClientToScreen(hWndTo, &to))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const int dx = from.x - to.x;
  const int dy = from.y - to.y;
  for (UINT i = 0; lpPoints != nullptr && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // A shift of zero is a valid answer too: Windows clears the last error first.
  SetLastError(0);
  return static_cast<int>(static_cast<WORD>(dx) | (static_cast<DWORD>(static_cast<WORD>(dy)) << 16));
}
