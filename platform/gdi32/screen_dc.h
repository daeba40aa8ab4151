// The screen DC behind GetDC(NULL): which X display it shows, for BitBlt. It lives in the
// platform's handle table under its own kind, so that a memory DC never passes for it.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace brindle::platform {

HDC CreateScreenDc(const std::string& displayName);
// False for a handle that is no screen DC (or was released).
bool ScreenDcDisplay(HDC hdc, std::string& displayName);
bool ReleaseScreenDc(HDC hdc);

}  // namespace brindle::platform
