// Path algebra on Windows paths (wide strings). Both "\" and "/" separate; results are written
// with "\". Only PathExists and ExeDirectory touch the file system.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

bool IsPathSeparator(char16_t c);
bool IsAsciiLetter(char16_t c);

// "X:\..." (a letter, a colon and a separator) or a path that begins with two separators.
bool IsAbsolutePath(std::u16string_view path);
// "C:\" for "C:\x" (also "C:/x"), "C:" for the drive-relative "C:x", "\\?\" or "\\?\C:\" for
// long-path and device forms, "\\server\share\" for UNC, "\" for a rooted path, else empty.
std::u16string PathRoot(std::u16string_view path);
// The directory with the relative path appended after one "\"; an absolute relative path wins.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view relative);
// The path without its last component; a root is its own parent; a bare name has none (empty).
std::u16string ParentPath(std::u16string_view path);
// The text after the last separator (the whole text when there is none).
std::u16string PathFileName(std::u16string_view path);
// From the last full stop of the last component, full stop included; empty for ".", "..", a name
// without a full stop, or one whose only full stop comes first (".profile").
std::u16string PathExtension(std::u16string_view path);
// The path names an existing file or folder.
bool PathExists(std::u16string_view path);
// The folder of the running executable; empty when its name cannot be read whole.
std::u16string ExeDirectory();

}  // namespace brindle
