#include "platform/wtsapi32/wtsapi32.h"

#include "platform/advapi32/local_system_account.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/wtsapi32/console_user.h"

namespace {

constexpr DWORD kConsoleSessionId = 1;

}  // namespace

DWORD WTSGetActiveConsoleSessionId() { return kConsoleSessionId; }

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
  if (SessionId != kConsoleSessionId) {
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
