// Windows user interface (winuser.h), pop-up menus: CreatePopupMenu, AppendMenuW, DestroyMenu,
// TrackPopupMenu.
//
// A menu is a list of this process. Showing it writes its items to the machine model's records
// (platform/user32/ui_records.h: "TrackPopupMenu", owner, x, y, and the items joined by
// "|", each "<id>:<text>", "+<id>:<text>" for a checked item, or "-" for a separator) and answers with the command the test scripted as the
// answer "menu-choice" (0 when none: the menu was dismissed).
#pragma once

#include "platform/user32/winuser_window.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
// MF_STRING with a text (MF_CHECKED marks it), or MF_SEPARATOR; other flags give
// ERROR_INVALID_PARAMETER.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
BOOL DestroyMenu(HMENU hMenu);
// With TPM_RETURNCMD the chosen command (0 for none); without it the choice is posted to the
// owner as WM_COMMAND and the result is non-zero. The owner must be a window of this process.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);

constexpr UINT WM_COMMAND = 0x0111;
