// Tokens that name transfers: download tokens and the last resort of unique file names.
#pragma once

#include <string>

namespace brindle {

// The 36 upper-case characters of a fresh GUID, without braces.
std::string NewTransferToken();

}  // namespace brindle
