// The host server's main routine: builds the host state, serves the loopback API until the stop
// flag is set and tears everything down in a fixed order. True after an orderly stop; false with
// an error text ("Missing Web assets", "Winsock initialization failed", "Brindle port is already
// in use", or the loopback server ending without a stop request).
#pragma once

#include <atomic>
#include <string>

namespace brindle {

// The loopback API's port; also the Host text local programs send ("127.0.0.1:17581").
constexpr int kLoopbackPort = 17581;

bool RunHost(std::atomic<bool>& stopFlag, std::string* error);

}  // namespace brindle
