// Monitor power (winuser.h): SendNotifyMessageW for the broadcast WM_SYSCOMMAND SC_MONITORPOWER.
//
// Turning the monitors on forces the console X display's DPMS level to "on" where the server
// has DPMS; a server without it (Xvfb) only records the request.
#pragma once

#include "platform/base/windef.h"
#include "platform/user32/winuser_window.h"

constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// SC_MONITORPOWER lParam: -1 on, 1 low power, 2 off. Other messages or targets fail with
// ERROR_NOT_SUPPORTED.
BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
