#include "foundation/system/software_sas_policy.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

constexpr const WCHAR* kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// What the machine policy holds before, whether services may send the sequence, and what it holds
// after the service's read and after an installation.
struct PolicyRow {
  const char* what;
  std::optional<DWORD> dword;
  bool asText = false;
  bool serviceMay;
  std::optional<DWORD> afterInstall;
  bool mayAfterInstall;
};

std::optional<DWORD> StoredPolicy() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kPolicyKey, u"SoftwareSASGeneration", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

TEST(SoftwareSasPolicyTest, TheServiceOnlyReadsAndTheInstallationWritesOnlyAMissingValue) {
  const PolicyRow rows[] = {
      {"missing", std::nullopt, false, false, 1, true},
      {"services", 1, false, true, 1, true},
      {"services and ease of access", 3, false, true, 3, true},
      {"ease of access only", 2, false, false, 2, false},
      {"nobody", 0, false, false, 0, false},
      {"a text instead of a number", std::nullopt, true, false, std::nullopt, false},
  };
  for (const PolicyRow& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScopedMachineRoot machine;
    {
      auto elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
      if (row.dword) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, u"SoftwareSASGeneration", REG_DWORD, &*row.dword,
                                  sizeof(DWORD)),
                  ERROR_SUCCESS);
      }
      if (row.asText) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, u"SoftwareSASGeneration", REG_SZ, u"1", 4),
                  ERROR_SUCCESS);
      }
      EXPECT_EQ(EnsureSoftwareSasPolicy(), row.serviceMay);
      EXPECT_EQ(StoredPolicy(), row.dword) << "the service changes nothing";
      EXPECT_EQ(EnsureSoftwareSasPolicyPresent(), row.mayAfterInstall);
      EXPECT_EQ(StoredPolicy(), row.afterInstall);
    }
  }
}

}  // namespace
}  // namespace brindle
