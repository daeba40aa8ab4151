// The language button's menu: the nine UI languages, each in its own name, the current one
// checked.
#pragma once

#include "platform/windows.h"

namespace brindle {

// Shows the menu under the button (its right edge, 4 units below it); a choice switches the
// window's language and lays it out again.
void ShowSetupLanguageMenu(HWND window, HWND button);

}  // namespace brindle
