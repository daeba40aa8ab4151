// Windows user interface (winuser.h), the window styles and default position the panel's
// windows are created with. The styles are recorded by nothing here: every window is drawn by its
// own procedure inside the client area that WM_NCCALCSIZE leaves.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
