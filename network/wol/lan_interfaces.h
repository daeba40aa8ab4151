// This machine's own LAN interfaces, as Wake-on-LAN sees them, and the test whether a device's
// LAN is one of them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json_value.h"
#include "network/lan_interface.h"

namespace brindle {

// Up, physical-looking adapters (not loopback, tunnel or a virtual adapter by name) with a
// unicast MAC, one entry per IPv4 address that can be a LAN (prefix 1 to 30). Private Ethernet
// and Wi-Fi first. Empty when the adapters cannot be read.
std::vector<LanInterface> ListLanInterfaces();
// Whether the subnet or the ip of a device lies on one of `interfaces`.
bool IsOnLocalLan(const std::vector<LanInterface>& interfaces, std::string_view subnet, std::string_view ip);
// Appends {"mac", "ip", "broadcast", "subnet"} per interface to `array`.
void LanInterfacesJson(JsonRef array, const std::vector<LanInterface>& interfaces);
// Sets those four members of `object`.
void WriteLanInterfaceJson(JsonRef object, const LanInterface& lan);
// A reported or cached entry: an object whose "mac" normalises, whose "ip" is canonical IPv4 and
// whose "broadcast" is usable; "subnet" is copied as it is, the name left empty.
std::optional<LanInterface> ReadLanInterfaceJson(JsonRef entry);

}  // namespace brindle
