// Display modes and display devices (winuser.h, wingdi.h): EnumDisplaySettingsExW,
// ChangeDisplaySettingsExW, EnumDisplayDevicesW. The displays are the X server's RandR outputs
// that are lit or have modes (display_settings_xrandr.cpp), in the server's order; the n-th
// output is \\.\DISPLAYn, as in the display topology, whatever the other outputs do. A mode's
// refresh rate is its dot clock over its totals, rounded to whole hertz; every mode has the X
// screen's depth.
#pragma once

#include "platform/base/windef.h"
#include "platform/user32/winuser_display_config.h"
#include "platform/user32/winuser_monitor.h"

constexpr DWORD ENUM_REGISTRY_SETTINGS = static_cast<DWORD>(-2);

constexpr DWORD DM_DISPLAYORIENTATION = 0x00000080;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;

constexpr DWORD DMDO_DEFAULT = 0;
constexpr DWORD DMDO_90 = 1;
constexpr DWORD DMDO_180 = 2;
constexpr DWORD DMDO_270 = 3;

constexpr DWORD DM_INTERLACED = 0x00000002;

constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
constexpr DWORD CDS_TEST = 0x00000002;
constexpr DWORD CDS_NORESET = 0x10000000;

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_RESTART = 1;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr LONG DISP_CHANGE_NOTUPDATED = -3;
constexpr LONG DISP_CHANGE_BADFLAGS = -4;
constexpr LONG DISP_CHANGE_BADPARAM = -5;

// Mode iModeNum (0, 1, ... in the output's order) or the current one (ENUM_CURRENT_SETTINGS;
// ENUM_REGISTRY_SETTINGS answers the same, since nothing is stored apart from the running
// mode). Enumerated modes carry the current position and orientation, as Windows lists only the
// modes of the current orientation. FALSE for an unknown name, a mode number past the last, or
// the current mode of a display that is off. dwFlags is ignored.
BOOL EnumDisplaySettingsExW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode, DWORD dwFlags);

// Sets the mode of one display. The members named by dmFields select the mode: size, refresh
// (0 or 1: any), bits per pixel, display flags and orientation; DM_POSITION moves the display.
// A zero size turns the display off. Flags 0 (or CDS_UPDATEREGISTRY) change the display now;
// CDS_TEST only checks; CDS_UPDATEREGISTRY | CDS_NORESET stages the change until a call with a
// null name and mode applies everything staged together. Results: DISP_CHANGE_SUCCESSFUL,
// DISP_CHANGE_BADMODE (no such mode), DISP_CHANGE_BADPARAM (unknown display, a window or
// lParam), DISP_CHANGE_BADFLAGS (CDS_NORESET alone), DISP_CHANGE_FAILED (the server refused).
LONG ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, DEVMODEW* lpDevMode, HWND hwnd, DWORD dwflags, LPVOID lParam);

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
constexpr DWORD DISPLAY_DEVICE_ACTIVE = 0x00000001;  // of a monitor device
constexpr DWORD EDD_GET_DEVICE_INTERFACE_NAME = 0x00000001;

struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;

// With a null device: display iDevNum of the list above. With a display's name: its monitor
// (device 0 only), whose DeviceID with EDD_GET_DEVICE_INTERFACE_NAME is the monitor's interface
// path, built from the EDID's maker and product when the output has one, else from the output's
// name. cb must be at least sizeof(DISPLAY_DEVICEW).
BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD dwFlags);

constexpr UINT32 DISPLAYCONFIG_PATH_ACTIVE = 0x00000001;
constexpr UINT32 SDC_TOPOLOGY_EXTEND = 0x00000004;
constexpr UINT32 SDC_USE_SUPPLIED_DISPLAY_CONFIG = 0x00000020;
constexpr UINT32 SDC_APPLY = 0x00000080;
constexpr UINT32 SDC_SAVE_TO_DATABASE = 0x00000200;
constexpr UINT32 SDC_ALLOW_CHANGES = 0x00000400;

// Two forms, with SDC_APPLY: SDC_TOPOLOGY_EXTEND (no arrays) moves every display that shows the
// same place as another (a mirrored one) to the right edge of the desktop; with
// SDC_USE_SUPPLIED_DISPLAY_CONFIG, every path of the array (from QueryDisplayConfig) whose
// DISPLAYCONFIG_PATH_ACTIVE flag was cleared turns its source's display off. ERROR_SUCCESS,
// ERROR_INVALID_PARAMETER for other forms, ERROR_GEN_FAILURE when the server refused.
LONG SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray, UINT32 numModeInfoArrayElements,
                      DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags);
