// The Wake-on-LAN magic packet: six 0xFF bytes and the MAC sixteen times, one UDP datagram to
// port 9 of each LAN broadcast.
#pragma once

#include <string>
#include <string_view>

namespace brindle {

// An empty broadcast sends to every local LAN's broadcast; a given one must be a local LAN's
// broadcast or 255.255.255.255, which is always tried last. True when one send went out whole;
// otherwise `message` and `code` (400 or 500) say why.
bool SendMagicPacket(std::string_view mac, std::string_view broadcast, std::string& message, int& code);

}  // namespace brindle
