// The Direct Network port popover "Brindle.PortPopover": a tool window under the port pill with a
// numeric edit field and an Apply button, which checks a new port and asks the host to use it.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

constexpr char16_t kPortPopoverClass[] = u"Brindle.PortPopover";

// Opens the popover, or closes it when it is open.
void ShowPortPopover();
// Checks the edit's port: a rejected one shows the rule in place; an accepted one closes the
// popover (and, when it changed, goes to the host). Nothing while a change is on its way.
void ApplyPortFromPopover();
// Closes the popover when it is open.
void DestroyPortPopover();
// The popover window; null while it is closed.
HWND PortPopoverWindow();
LRESULT PortPopoverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether the text is a port the host may use: digits only, 1024 to 65535, neither 7443 nor 17581.
bool IsAcceptablePortText(const std::u16string& text, unsigned long& port);

}  // namespace brindle
