// Monitors and the virtual screen (winuser.h): GetMonitorInfoW, EnumDisplayMonitors,
// EnumDisplaySettingsW (ENUM_CURRENT_SETTINGS), GetSystemMetrics (screen and virtual-screen
// metrics). The monitors are those of the display topology (display_topology.h).
#pragma once

#include "platform/base/windef.h"

constexpr DWORD ERROR_INVALID_MONITOR_HANDLE = 1461;
constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
constexpr DWORD CCHDEVICENAME = 32;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
};

// cbSize must be that of MONITORINFO or MONITORINFOEXW (the device name only for the latter).
BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, LPRECT, LPARAM);
// Only the whole virtual desktop: hdc and lprcClip must be null. Stops when the callback
// returns FALSE.
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);

constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

struct POINTL {
  LONG x;
  LONG y;
};

// The display members of DEVMODEW.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  POINTL dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
};

// The current mode of a display by its GDI name (\\.\DISPLAYn); FALSE for an unknown name or
// another mode number.
BOOL EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

// 0 for an index this stand-in does not know, as Windows answers.
int GetSystemMetrics(int nIndex);
