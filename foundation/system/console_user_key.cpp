#include "foundation/system/console_user_key.h"

#include <utility>

#include "foundation/local_system.h"
#include "platform/wtsapi32/wtsapi32.h"

namespace brindle {

ConsoleUserKey::ConsoleUserKey(ConsoleUserKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), owned_(std::exchange(other.owned_, false)) {}

ConsoleUserKey::~ConsoleUserKey() {
  if (owned_ && key_ != nullptr) RegCloseKey(key_);
}

namespace {

// The console user's hive through the user's token; null on any failure.
HKEY OpenConsoleUserHive(REGSAM access) {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return nullptr;
  HANDLE token = nullptr;
  if (!WTSQueryUserToken(session, &token)) return nullptr;
  HKEY hive = nullptr;
  if (ImpersonateLoggedOnUser(token)) {
    if (RegOpenCurrentUser(access, &hive) != ERROR_SUCCESS) hive = nullptr;
    RevertToSelf();
  }
  CloseHandle(token);
  return hive;
}

}  // namespace

ConsoleUserKey OpenConsoleUserKey(REGSAM access) {
  if (HKEY hive = OpenConsoleUserHive(access)) return ConsoleUserKey(hive, true);
  // Only LocalSystem can reach another user's hive; for it the fallback would be its own.
  if (IsLocalSystemProcess()) return ConsoleUserKey(nullptr, false);
  return ConsoleUserKey();
}

}  // namespace brindle
