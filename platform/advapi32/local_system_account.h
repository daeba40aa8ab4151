// Which account the calling process runs as, in the machine model. Like elevation, the account
// is a mark of the process, not the Linux user (tests and CI run as root): a process runs as
// LocalSystem (S-1-5-18) when its environment holds BRINDLE_LOCAL_SYSTEM=1. The service control
// stand-in sets it for a service process, and children inherit it, as a service's host child
// keeps the service's token. Any other process runs as the console user of the machine model.
#pragma once

namespace brindle::platform {

constexpr const char* kLocalSystemVariable = "BRINDLE_LOCAL_SYSTEM";

bool IsProcessLocalSystem();

}  // namespace brindle::platform
