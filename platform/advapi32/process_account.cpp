#include "platform/advapi32/process_account.h"

#include <cstdlib>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"

namespace brindle::platform {

namespace {

unsigned SessionFromText(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultSessionId;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value <= 0xFFFF ? static_cast<unsigned>(value) : kDefaultSessionId;
}

}  // namespace

ProcessAccount CurrentProcessAccount() {
  return {IsProcessLocalSystem(), IsProcessMarkedElevated(), SessionFromText(std::getenv(kSessionVariable))};
}

ProcessAccount AccountFromEnvironment(const std::vector<std::string>& environment) {
  const std::string localSystem = std::string(kLocalSystemVariable) + "=1";
  const std::string elevated = std::string(kElevatedVariable) + "=1";
  const std::string session = std::string(kSessionVariable) + "=";
  ProcessAccount account;
  for (const std::string& entry : environment) {
    if (entry == localSystem) account.localSystem = true;
    if (entry == elevated) account.elevated = true;
    if (entry.rfind(session, 0) == 0) account.sessionId = SessionFromText(entry.c_str() + session.size());
  }
  return account;
}

}  // namespace brindle::platform
