#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/advapi32/process_token.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::WindowsPathFromLinux;

constexpr char16_t kProtectedSddl[] = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

class DirectorySecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedSddl, SDDL_REVISION_1, &descriptor_, nullptr));
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
  }
  void TearDown() override { LocalFree(descriptor_); }
  std::u16string Path(const char* name) { return WindowsPathFromLinux((temp_.path() / name).string()); }

  brindle::test::ScopedMachineRoot machine_;  // The descriptor records of this test alone.
  brindle::test::ScopedTempDir temp_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The folder is made with its final mode bits, so there is no moment in which it is open to
// others, and its descriptor is recorded at once.
TEST_F(DirectorySecurityTest, FolderHasItsDescriptorFromTheStart) {
  const auto elevated = brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  const mode_t previous = umask(0);  // Even without a umask nothing is wider than the DACL.
  const BOOL created = CreateDirectoryW(Path("protected").c_str(), &attributes_);
  umask(previous);
  ASSERT_TRUE(created);
  struct stat status {};
  ASSERT_EQ(stat((temp_.path() / "protected").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(brindle::platform::ReadSecurityRecord((temp_.path() / "protected").string()),
            std::string("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"));

  EXPECT_FALSE(CreateDirectoryW(Path("protected").c_str(), &attributes_));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(DirectorySecurityTest, OwnerTheCallerMayNotSetCreatesNothing) {
  const auto notElevated = brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, false);
  EXPECT_FALSE(CreateDirectoryW(Path("refused").c_str(), &attributes_));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_OWNER);
  EXPECT_FALSE(fs::exists(temp_.path() / "refused"));

  int notADescriptor = 0;
  SECURITY_ATTRIBUTES bogus{sizeof(SECURITY_ATTRIBUTES), &notADescriptor, FALSE};
  EXPECT_FALSE(CreateDirectoryW(Path("bogus").c_str(), &bogus));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
  EXPECT_FALSE(fs::exists(temp_.path() / "bogus"));

  // Without a descriptor the folder is made as before, with no record.
  SECURITY_ATTRIBUTES none{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  EXPECT_TRUE(CreateDirectoryW(Path("plain").c_str(), &none));
  EXPECT_FALSE(brindle::platform::ReadSecurityRecord((temp_.path() / "plain").string()).has_value());
}

}  // namespace
