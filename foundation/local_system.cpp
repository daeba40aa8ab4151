#include "foundation/local_system.h"

#include "platform/advapi32/token_membership.h"
#include "platform/windows.h"

namespace brindle {

bool IsLocalSystemProcess() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) return false;
  BOOL member = FALSE;
  const BOOL checked = CheckTokenMembership(nullptr, system, &member);
  FreeSid(system);
  return checked && member;
}

}  // namespace brindle
