// "Brindle.lnk" in the Start menu and on the public desktop.
#pragma once

#include <string_view>

#include "platform/base/win_types.h"

namespace brindle {

inline constexpr char16_t kShortcutName[] = u"Brindle.lnk";

// Writes "Brindle.lnk" into the known folder: the target, its folder as working folder, the
// description "Brindle Remote Desktop" and the target's first icon. Nothing happens when the
// folder cannot be resolved or the link cannot be written (a missing shortcut is no failure).
void CreateShortcut(const GUID& knownFolder, std::u16string_view target);
void DeleteShortcut(const GUID& knownFolder);

}  // namespace brindle
