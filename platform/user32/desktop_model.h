// The desktops of the machine model, in the folder "desktops" of the machine root:
//   names            one desktop name a line ("Default" and "Winlogon" when missing)
//   input            the desktop that receives input ("Default" when missing)
//   refused-access   access masks OpenInputDesktop refuses, one a line (decimal or 0x hex)
//   set-thread-desktop-error   a Win32 error SetThreadDesktop fails with (none when missing)
//   display-<name>   the X display that shows that desktop ("Default": DISPLAY when missing)
// Read afresh on every call, so that a test can move the input desktop while the code runs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

std::u16string InputDesktopName();
bool DesktopExists(const std::u16string& name);
bool InputDesktopAccessRefused(DWORD desiredAccess);
DWORD SetThreadDesktopFailure();
// Empty when the desktop is shown on no X display.
std::string DesktopDisplayName(const std::u16string& name);

// The calling thread's desktop, and whether it is the input desktop.
std::u16string ThreadDesktopName();
bool ThreadOnInputDesktop();

// Desktop handles OpenInputDesktop gave out in this process and CloseDesktop has not closed.
std::size_t OpenDesktopHandleCount();

}  // namespace brindle::platform
