// Windows user interface (winuser.h), the virtual keys SendInput takes without a scan code: the
// modifiers (VK_SHIFT and VK_CONTROL of winuser_window_input.h, VK_MENU), and the letters and
// digits, whose codes are their upper-case ASCII characters ('A' to 'Z', '0' to '9'). They type
// as the keys of a US keyboard, whatever the X layout.
#pragma once

constexpr int VK_MENU = 0x12;
