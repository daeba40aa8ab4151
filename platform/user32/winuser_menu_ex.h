// Windows user interface (winuser.h), pop-up menus placed by alignment: TrackPopupMenuEx.
//
// The same model as TrackPopupMenu (winuser_menu.h): the menu is recorded as "TrackPopupMenu"
// and answers with the scripted "menu-choice". The alignment flags and the excluded rectangle
// change where Windows would draw it, which the model does not draw.
#pragma once

#include "platform/user32/winuser_menu.h"

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

// With TPM_RETURNCMD the chosen command (0 for none). A TPMPARAMS whose cbSize is not its size
// gives ERROR_INVALID_PARAMETER.
BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm);
