#include "foundation/system/software_sas_policy.h"

#include "platform/windows.h"

namespace brindle {
namespace {

constexpr const WCHAR* kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const WCHAR* kPolicyValue = u"SoftwareSASGeneration";
constexpr DWORD kServicesMayGenerate = 1;

LSTATUS ReadPolicy(DWORD& value) {
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, kPolicyKey, kPolicyValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && size != sizeof value ? ERROR_INVALID_DATA : status;
}

}  // namespace

bool EnsureSoftwareSasPolicy() {
  DWORD value = 0;
  return ReadPolicy(value) == ERROR_SUCCESS && (value & kServicesMayGenerate) != 0;
}

bool EnsureSoftwareSasPolicyPresent() {
  DWORD value = 0;
  const LSTATUS status = ReadPolicy(value);
  if (status == ERROR_SUCCESS) return (value & kServicesMayGenerate) != 0;
  if (status != ERROR_FILE_NOT_FOUND) return false;
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, kPolicyValue, REG_DWORD, &kServicesMayGenerate,
                         sizeof kServicesMayGenerate) == ERROR_SUCCESS;
}

}  // namespace brindle
