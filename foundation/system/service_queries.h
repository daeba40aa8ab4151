// What the host reports about the Windows service: whether it is installed, and the last
// unexpected exit of its host child as the service recorded it.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

// The service's name, and the machine key where it records its child's exits.
inline constexpr const char16_t* kServiceName = u"Brindle";
inline constexpr const char16_t* kServiceDiagKey = u"SOFTWARE\\Brindle\\ServiceDiag";

// The service control manager knows the service and answers its status.
bool IsServiceInstalled();

struct ServiceChildExit {
  bool hasCode = false;
  std::uint32_t code = 0;
  std::string at;  // "YYYY-MM-DDThh:mm:ssZ", empty when not recorded.
};

ServiceChildExit ReadServiceChildExit();

}  // namespace brindle
