// Sending with a limit (winuser.h): SendMessageTimeoutW, to one window of this process or to
// HWND_BROADCAST.
//
// A broadcast posts the message to every top-level window, and the call is recorded in the UI records (ui_records.h) as "SendMessageTimeoutW\t<pid>\t<message>\t<text>",
// the text being lParam read as a string for WM_SETTINGCHANGE. A window's own reply is not
// waited for, so *lpdwResult is 0.
#pragma once

#include "platform/base/windef.h"

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// One window: SendMessageW's answer in *lpdwResult and non-zero; 0 with ERROR_TIMEOUT when the
// window's thread did not take the message within uTimeout ms (the message is then never run),
// ERROR_INVALID_WINDOW_HANDLE for another process's window, none, or one whose thread ended. The
// flags are not looked at. A broadcast gives non-zero and *lpdwResult 0.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            DWORD_PTR* lpdwResult);
