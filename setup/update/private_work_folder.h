// The working folders of downloads ("BrindleUpdate", "BrindleVDD") in the shared temporary
// folder. Programs are unpacked and started from there, so nobody but the owner may write or
// plant anything in them: a folder that is a link, or whose access list grants anyone else
// anything, is removed (links themselves, never their targets) and made anew, owner-only.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// The folder `name` in GetTempDirectory, owner-only; empty with "Could not create update
// working folder" when it cannot be made so.
std::u16string PreparePrivateWorkFolder(std::u16string_view name, std::string& error);
// "BrindleUpdate".
std::u16string GetUpdateTempDirectory(std::string& error);

}  // namespace brindle
