// The running program's version text.
#pragma once

#include <string>

namespace brindle {

// Major, minor and build number of the file version in the program's version resource, joined
// by "." (the fourth number is dropped); "1.0.0" when the resource cannot be read.
std::string GetFileVersionString();

}  // namespace brindle
