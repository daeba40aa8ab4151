// Windows user interface (winuser.h), message-only windows: HWND_MESSAGE as the parent, and the
// system class "STATIC" that needs no registration. Such a window is an unmapped X window like
// every other window of the core; it receives messages and is never shown.
#pragma once

#include "platform/base/windef.h"

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));
