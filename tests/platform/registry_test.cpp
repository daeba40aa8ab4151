// The registry's string types and tree deletion, as Windows documents them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::ScopedAccountMark;
using brindle::test::ScopedMachineRoot;
using brindle::test::ScopedVariable;

class RegistryTest : public ::testing::Test {
 protected:
  static void Set(LPCWSTR key, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, type, data, bytes), ERROR_SUCCESS);
  }
  static bool Has(LPCWSTR key, LPCWSTR name) {
    return RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  ScopedMachineRoot machine_;
  ScopedVariable elevated_ = ScopedAccountMark(brindle::platform::kElevatedVariable, true);
};

TEST_F(RegistryTest, ExpandStringNeedsNoExpandAndComesBackTerminated) {
  Set(u"Software\\T", u"E", REG_EXPAND_SZ, u"%SystemRoot%", 24);  // Stored without its terminator.
  char16_t buffer[32] = {};
  DWORD size = sizeof(buffer), type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\T", u"E", RRF_RT_REG_EXPAND_SZ, &type, buffer, &size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\T", u"E", RRF_RT_REG_SZ, &type, buffer, &size),
            ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\T", u"E", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, buffer,
                         &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(std::u16string(buffer), u"%SystemRoot%");
}

TEST_F(RegistryTest, MultiStringEndsWithAnEmptyString) {
  Set(u"Software\\T", u"M", REG_MULTI_SZ, u"a\0bc", 8);  // Neither terminator stored.
  char16_t buffer[16];
  std::memset(buffer, 0xFF, sizeof(buffer));
  DWORD size = sizeof(buffer), type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\T", u"M", RRF_RT_REG_MULTI_SZ, &type, buffer, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::u16string(buffer, size / 2), std::u16string(u"a\0bc\0\0", 6));
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowOnly) {
  const DWORD one = 1;
  Set(u"Software\\Brindle", u"Version", REG_SZ, u"1", 4);
  Set(u"Software\\Brindle\\ServiceDiag", u"Code", REG_DWORD, &one, 4);
  Set(u"Software\\BrindleOther", u"Kept", REG_DWORD, &one, 4);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"software\\brindle"), ERROR_SUCCESS);
  EXPECT_FALSE(Has(u"Software\\Brindle", u"Version"));
  EXPECT_FALSE(Has(u"Software\\Brindle\\ServiceDiag", u"Code"));
  EXPECT_TRUE(Has(u"Software\\BrindleOther", u"Kept"));
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Brindle"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteTreeOfTheMachineNeedsElevation) {
  const DWORD one = 1;
  Set(u"Software\\Brindle", u"NoModify", REG_DWORD, &one, 4);
  ScopedVariable plain = ScopedAccountMark(brindle::platform::kElevatedVariable, false);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Brindle"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Has(u"Software\\Brindle", u"NoModify"));
}

}  // namespace
