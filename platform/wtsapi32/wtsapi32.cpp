#include "platform/wtsapi32/wtsapi32.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/service_registry.h"
#include "platform/advapi32/winsvc.h"
#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/wtsapi32/console_user.h"

namespace {

constexpr DWORD kNoSession = 0xFFFFFFFF;
constexpr DWORD kDefaultConsoleSession = 1;

std::string ConsoleSessionFile() { return brindle::platform::MachineFolder("session") + "/console-session"; }

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
  std::ifstream file(ConsoleSessionFile());
  std::string text;
  if (!(file >> text)) return kDefaultConsoleSession;
  if (text == "none") return kNoSession;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  return *end == '\0' && value < kNoSession ? static_cast<DWORD>(value) : kDefaultConsoleSession;
}

namespace brindle::platform {

bool SetConsoleSession(DWORD sessionId) {
  const DWORD previous = WTSGetActiveConsoleSessionId();
  {
    std::ofstream file(ConsoleSessionFile(), std::ios::trunc);
    if (sessionId == kNoSession) file << "none\n";
    else file << sessionId << "\n";
    if (!file.flush()) return false;
  }
  if (previous != kNoSession) NotifyConsoleSessionChange(WTS_CONSOLE_DISCONNECT, previous);
  if (sessionId != kNoSession) NotifyConsoleSessionChange(WTS_CONSOLE_CONNECT, sessionId);
  return true;
}

}  // namespace brindle::platform

BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (phToken == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phToken = nullptr;
  // SE_TCB_NAME, which only LocalSystem holds.
  if (!brindle::platform::IsProcessLocalSystem()) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  if (SessionId == kNoSession || SessionId != WTSGetActiveConsoleSessionId()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  auto user = brindle::platform::ConfiguredConsoleUser();
  if (!user) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *phToken = brindle::platform::InsertHandle(std::make_shared<brindle::platform::UserToken>(std::move(*user)));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
