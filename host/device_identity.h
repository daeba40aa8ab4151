// How this machine names itself to browsers and peers.
#pragma once

#include <string>

namespace brindle {

// The computer name as UTF-8; "Windows PC" when the system gives none.
std::string GetDeviceName();
// "laptop" or "desktop".
std::string GetPlatformRole();

}  // namespace brindle
