// The path of a Windows known folder (ProgramData, Program Files, LocalAppData...).
#pragma once

#include <optional>
#include <string>

#include "platform/shell32/shlobj.h"

namespace brindle {

// For the calling process's account, or for the user of `token` (WTSQueryUserToken).
std::optional<std::u16string> KnownFolderPath(REFKNOWNFOLDERID id, HANDLE token = nullptr);

}  // namespace brindle
