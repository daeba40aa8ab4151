// Codes of synthesised input (winuser.h) beside the INPUT records: the virtual key of Pause and
// the X button numbers of MOUSEINPUT.mouseData.
#pragma once

#include "platform/base/win_types.h"

constexpr WORD VK_PAUSE = 0x13;
constexpr DWORD XBUTTON1 = 0x0001;
constexpr DWORD XBUTTON2 = 0x0002;
