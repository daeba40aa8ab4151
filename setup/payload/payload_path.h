// The path rules of archive entries: every entry lands below the staging folder, under a name
// that Windows creates as written.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// Turns an entry path (UTF-8, "/" or "\" separated) into a relative Windows path. Refused: an
// empty or rooted path, a NUL byte, a ".." component, a component ending in "." or a blank, a
// device name, control bytes and the characters " * : < > ? |. "." components and repeated
// separators are dropped.
bool MakeSafeRelativePath(std::string_view entryPath, std::u16string* relativePath);
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, with or without an extension.
bool IsReservedDeviceName(std::string_view component);

}  // namespace brindle
