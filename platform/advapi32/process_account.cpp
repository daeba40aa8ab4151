#include "platform/advapi32/process_account.h"

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"

namespace brindle::platform {

ProcessAccount CurrentProcessAccount() { return {IsProcessLocalSystem(), IsProcessMarkedElevated()}; }

ProcessAccount AccountFromEnvironment(const std::vector<std::string>& environment) {
  const std::string localSystem = std::string(kLocalSystemVariable) + "=1";
  const std::string elevated = std::string(kElevatedVariable) + "=1";
  ProcessAccount account;
  for (const std::string& entry : environment) {
    if (entry == localSystem) account.localSystem = true;
    if (entry == elevated) account.elevated = true;
  }
  return account;
}

}  // namespace brindle::platform
