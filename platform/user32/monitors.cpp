/*
 * Answers monitor queries from a DisplayTopology snapshot that each call takes afresh, so two
 * calls in a row may see different layouts. FindMonitor turns a handle, given by the caller or
 * looked up by device name, into an entry of that snapshot, whose rectangle, name and refresh rate
 * fill the caller's structure. GetSystemMetrics instead folds all entries into one bounding
 * rectangle and picks out the primary.
 */
#include <algorithm>
#include <cstring>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/winuser_monitor.h"

using namespace brindle::platform;

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // The caller must set cbSize first: it tells which of the two structures lpmi points to, and so
  // whether szDevice may be written below.
  if (lpmi == nullptr || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DisplayTopology topology = CurrentDisplayTopology();
  const TopologyOutput* monitor = FindMonitor(topology, hMonitor);
  if (monitor == nullptr) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  lpmi->rcMonitor = monitor->rect;
  lpmi->rcWork = monitor->rect;
  lpmi->dwFlags = monitor->primary ? MONITORINFOF_PRIMARY : 0;
  if (lpmi->cbSize == sizeof(MONITORINFOEXW)) {
    auto* extended = static_cast<MONITORINFOEXW*>(lpmi);
    std::memset(extended->szDevice, 0, sizeof(extended->szDevice));
    // Names are UTF-16, hence the factor of two. Copying at most CCHDEVICENAME - 1 units into the
    // zeroed array keeps the terminator: with 32 places, a 40-unit name is cut to 31.
    std::memcpy(extended->szDevice, monitor->name.data(), std::min<std::size_t>(monitor->name.size(), CCHDEVICENAME - 1) * 2);
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
  // Clipping to a DC or a rectangle is refused, not ignored, so a caller never takes the full list
  // for a clipped one.
  if (hdc != nullptr || lprcClip != nullptr || lpfnEnum == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DisplayTopology topology = CurrentDisplayTopology();
  for (std::size_t i = 0; i < topology.monitors.size(); ++i) {
    // The callback gets a copy, so writing through its pointer leaves the snapshot alone.
    RECT rect = topology.monitors[i].rect;
    if (!lpfnEnum(MonitorHandle(i), nullptr, &rect, dwData)) break;
  }
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode) {
  if (lpszDeviceName == nullptr || lpDevMode == nullptr || iModeNum != ENUM_CURRENT_SETTINGS) return FALSE;
  const DisplayTopology topology = CurrentDisplayTopology();
  const TopologyOutput* monitor = FindMonitor(topology, MonitorHandleByName(topology, lpszDeviceName));
  if (monitor == nullptr) return FALSE;
  // dmSize belongs to the caller and has to outlive the clearing of the structure.
  const WORD size = lpDevMode->dmSize;
  *lpDevMode = DEVMODEW{};
  lpDevMode->dmSize = size;
  std::memcpy(lpDevMode->dmDeviceName, monitor->name.data(), std::min<std::size_t>(monitor->name.size(), CCHDEVICENAME - 1) * 2);
  lpDevMode->dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  lpDevMode->dmPosition = {monitor->rect.left, monitor->rect.top};
  lpDevMode->dmPelsWidth = static_cast<DWORD>(monitor->rect.right - monitor->rect.left);
  lpDevMode->dmPelsHeight = static_cast<DWORD>(monitor->rect.bottom - monitor->rect.top);
  lpDevMode->dmBitsPerPel = 32;
  lpDevMode->dmDisplayFrequency = monitor->refreshHz;
  return TRUE;
}

int GetSystemMetrics(int nIndex) {
  const DisplayTopology topology = CurrentDisplayTopology();
  RECT all{};
  const TopologyOutput* primary = nullptr;
  for (std::size_t i = 0; i < topology.monitors.size(); ++i) {
    const RECT& r = topology.monitors[i].rect;
    // Starting from the first rectangle instead of zeros keeps the origin out of the union when no
    // monitor covers it. Monitors at 0..1920 and -1280..0 give left -1280, right 1920 and a
    // virtual width of 3200.
    if (i == 0) {
      all = r;
    } else {
      all = RECT{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                 std::max(all.bottom, r.bottom)};
    }
    if (topology.monitors[i].primary && primary == nullptr) primary = &topology.monitors[i];
  }
  switch (nIndex) {
    case SM_CXSCREEN: return primary ? primary->rect.right - primary->rect.left : 0;
    case SM_CYSCREEN: return primary ? primary->rect.bottom - primary->rect.top : 0;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(topology.monitors.size());
    default: return 0;
  }
}
