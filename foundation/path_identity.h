// Which file a path names: final and canonical paths, file identity, and the program's own and
// temporary folders. These open files (without reading them) to ask the file system.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// The final path of an existing file or folder, links resolved, in plain drive or UNC form
// without trailing separators; empty when it cannot be opened.
std::u16string GetFinalPath(std::u16string_view path);
// A path as GetFinalPathNameByHandleW writes it in its plain form: "\\?\UNC\server\share"
// becomes "\\server\share", "\\?\C:\..." becomes "C:\..."; anything else stays as it is.
std::u16string PlainFinalPath(std::u16string_view finalPath);
// GetFinalPath when the target exists; else the final path of its deepest existing ancestor with
// the missing components appended; else the normalised full path.
std::u16string GetCanonicalPath(std::u16string_view path);
// GetCanonicalPath without trailing separators while longer than 3 characters.
std::u16string GetCanonicalPathNoTrailing(std::u16string_view path);
// Both open and have the same volume serial number and file index.
bool IsSameFile(std::u16string_view a, std::u16string_view b);
// IsSameFile, or equal normalised forms without trailing separators (without regard to case).
bool IsSamePath(std::u16string_view a, std::u16string_view b);
// The running program's path; empty on failure, also when the path does not fit 260 characters.
std::u16string GetModulePath();
std::u16string GetModuleDirectory();
// The user's temporary folder without trailing separators; empty on failure.
std::u16string GetTempDirectory();

}  // namespace brindle
