// The LAN facts of one network interface, as this machine lists its own and as peers report
// theirs for Wake-on-LAN.
#pragma once

#include <string>

namespace brindle {

struct LanInterface {
  std::string name;       // UTF-8 friendly name; empty in cached and reported entries.
  std::string mac;        // "XX:XX:XX:XX:XX:XX", upper-case hexadecimal.
  std::string ip;         // Dotted IPv4.
  std::string broadcast;  // Dotted IPv4.
  std::string subnet;     // Network address, "/", prefix length.
  int priority = 0;       // Only while the local list is sorted.
};

}  // namespace brindle
