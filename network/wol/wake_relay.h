// Asking an awake peer host on a sleeping device's LAN to send the magic packet for us.
#pragma once

#include <string>

namespace brindle {

// POST "/api/wake" {"mac", "broadcast"} to `host` on port 7443. True on a 200 answer, with the
// device that sent the packet in `via` (possibly empty); otherwise `message` says why.
bool RelayWake(const std::string& host, const std::string& mac, const std::string& broadcast, std::string& via,
               std::string& message);

}  // namespace brindle
