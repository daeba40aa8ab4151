// Folders uploads land in: checking a folder the browser names, the key a grant is stored
// under, and the small file-system steps the destination code shares.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// An absolute drive path ("C:\..." or "C:/...") without ".." that opens, without following a
// final link, as a real folder; `finalPath` is where it really is, in plain form ("\\\\?\\"
// dropped, "\\\\?\\UNC\\" as "\\\\") without trailing separators.
bool ValidateAbsoluteFolder(std::u16string_view path, std::u16string& finalPath);
// The final path lower-cased, trailing separators dropped while longer than 3 characters.
std::u16string FolderGrantKey(std::u16string_view finalPath);
// Nothing is there, or a link or junction is.
bool IsMissingOrReparsePoint(std::u16string_view path);

enum class CreateDirectoryResult { kCreated = 0, kAlreadyExists = 1, kFailed = 2 };
CreateDirectoryResult TryCreateDirectory(std::u16string_view path);

}  // namespace brindle
