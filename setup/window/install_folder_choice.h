// The change-folder action: the folder picker, and the rule that puts the program in a folder of
// its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows.h"

namespace brindle {

// The chosen folder, with "Brindle" joined to it unless its last component already is
// "Brindle" (without regard to case).
std::u16string InstallFolderFromChoice(std::u16string_view chosen);

// Shows the folder picker owned by the window; a valid choice becomes SetupOptions' installDir
// and the window is repainted, an invalid one is explained in a warning box and changes nothing.
// Cancelling changes nothing.
void BrowseInstallFolder(HWND window);

}  // namespace brindle
