// Lexical path forms used where install, update and file-transfer code must compare or vet
// paths. Pure text: nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// "." components dropped, ".." applied (kept at the front of a relative path, dropped at a
// root), separators written "\"; empty stays empty, a path that normalises to nothing is ".".
std::u16string NormalizePath(std::u16string_view path);
// Without trailing separators, never shorter than its root ("C:\" stays).
std::u16string TrimTrailingSeparators(std::u16string_view path);
// The normalised path is its own root ("C:\", "c:/", "C:\x\..").
bool IsDriveRoot(std::u16string_view path);
// A relative path that stays below the folder it is joined to: non-empty, not absolute, no
// leading separator, no drive, no "." or ".." component.
bool IsSafeRelativePath(std::u16string_view path);
// Equal without regard to ASCII case, as Windows compares file names.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace brindle
