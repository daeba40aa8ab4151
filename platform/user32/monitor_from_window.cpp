#include "platform/user32/winuser_client_area.h"
#include "platform/user32/winuser_monitor_window.h"

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT rect{};
  if (!GetWindowRect(hwnd, &rect)) return nullptr;
  return MonitorFromPoint(POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, dwFlags);
}
