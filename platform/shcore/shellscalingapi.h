// Per-monitor DPI (shellscalingapi.h): GetDpiForMonitor, from the display topology's effective
// DPI (Xft.dpi on an X display, else 96).
#pragma once

#include "platform/base/windef.h"

enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2 };

// E_INVALIDARG for an unknown monitor or null outputs.
HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
