// Setting-change broadcasts (winuser.h): SendMessageTimeoutW to HWND_BROADCAST.
//
// Only the broadcast is offered: every top-level window is posted the message, and the call is
// recorded in the UI records (ui_records.h) as "SendMessageTimeoutW\t<pid>\t<message>\t<text>",
// the text being lParam read as a string for WM_SETTINGCHANGE. A window's own reply is not
// waited for, so *lpdwResult is 0.
#pragma once

#include "platform/base/windef.h"

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// A target other than HWND_BROADCAST gives 0 with ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            DWORD_PTR* lpdwResult);
