// Whether the program's folder is safe to run as LocalSystem from: a folder or image that other
// accounts may change would hand them the service's rights.
#pragma once

#include <string>

namespace brindle {

// True when an account other than SYSTEM and Administrators owns the file or folder or may
// write to it, or when its security cannot be read.
bool IsWritableByOthers(const std::u16string& path);

}  // namespace brindle
