#include <cstdio>

#include "platform/advapi32/aclapi.h"
#include "platform/advapi32/security_descriptor_layout.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/sync_object_creator.h"

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                      PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  using namespace brindle::platform;
  if (ObjectType != SE_KERNEL_OBJECT || SecurityInfo != OWNER_SECURITY_INFORMATION || ppsidOwner == nullptr ||
      ppSecurityDescriptor == nullptr || ppsidGroup != nullptr || ppDacl != nullptr || ppSacl != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto creator = SyncObjectCreatorOf(handle);
  if (!creator) return ERROR_INVALID_HANDLE;
  auto* descriptor = static_cast<StandInSecurityDescriptor*>(LocalAlloc(LPTR, sizeof(StandInSecurityDescriptor)));
  if (descriptor == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  descriptor->tag = kDescriptorTag;
  descriptor->hasOwner = true;
  descriptor->owner.tag = kSidTag;
  const char* owner = creator->localSystem ? kSystemSid : creator->elevated ? kAdministratorsSid : kConsoleUserSid;
  std::snprintf(descriptor->owner.text, sizeof descriptor->owner.text, "%s", owner);
  *ppsidOwner = &descriptor->owner;
  *ppSecurityDescriptor = descriptor;
  return ERROR_SUCCESS;
}
