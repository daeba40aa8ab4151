// Turning outside text (a version from a manifest) into one file-name component.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// Every character Windows does not allow in a file-name component (below 0x20, / \ " < > : | ? *)
// becomes "_". The text can then name no other folder, but "." and ".." stay themselves: callers
// embed the result between a fixed prefix and suffix.
std::u16string SanitizeFileNameComponent(std::u16string_view text);

}  // namespace brindle
