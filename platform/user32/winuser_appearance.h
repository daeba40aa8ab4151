// Windows user interface (winuser.h), the appearance settings: GetSysColor and
// SystemParametersInfoW(SPI_GETHIGHCONTRAST).
//
// Linux has no system colours or high-contrast switch: both come from the machine model's file
// "user32/appearance" (lines "high-contrast 1", "color <index> <RRGGBB hex>"), which tests write;
// without it the system shows Windows 10's default light colours and high contrast is off.
#pragma once

#include "platform/base/win_types.h"

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_HOTLIGHT = 26;

constexpr UINT SPI_GETHIGHCONTRAST = 0x0042;
constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;

struct HIGHCONTRASTW {
  UINT cbSize;
  DWORD dwFlags;
  LPWSTR lpszDefaultScheme;
};

// 0x00BBGGRR; 0 for an index outside the table, as Windows gives.
DWORD GetSysColor(int nIndex);
// SPI_GETHIGHCONTRAST (pvParam a HIGHCONTRASTW whose cbSize is set; uiParam its size) and
// SPI_GETWORKAREA (a RECT: the display's _NET_WORKAREA, else the primary monitor less the
// machine model's "work-area-inset <left> <top> <right> <bottom>" line) are the actions
// offered here; others fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
