/*
 * Runs ExtractInstallerPayload on setup programs built for each case and checks both outcomes: a
 * staging folder with the packed tree and the protected descriptor, or an exact error text with
 * nothing left behind. The fixture points TMPDIR into its own temporary directory and marks the
 * account elevated, so staging folders land where the tests can look for them. PackTree writes a
 * complete setup program, while SetupWith attaches payload bytes that a test may have altered
 * first. The staging number formula is checked at the end without the fixture.
 */
#include "setup/payload/installer_payload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/install_directory_security.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "tests/setup/payload/payload_oracle.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;
using namespace brindle::test;

std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

// An elevated setup with a temporary folder of the test's own.
class InstallerPayloadTest : public ::testing::Test {
 protected:
  InstallerPayloadTest()
      : tempFolder_(MakeTempFolder(temp_.path())),
        tmpdir_("TMPDIR", tempFolder_.string()),
        elevated_(ScopedAccountMark(platform::kElevatedVariable, true)) {}

  // Static and given its root, because it runs in the initializer list before the later members
  // exist. The subfolder keeps staging folders apart from the trees and programs that tests put
  // directly in temp_, so the emptiness check in Refusal sees only what an extraction left.
  static fs::path MakeTempFolder(const fs::path& root) {
    fs::create_directories(root / "tmp");
    return root / "tmp";
  }

  // The error of an extraction that must fail, with nothing left in the temporary folder.
  std::string Refusal(const fs::path& setupExe) {
    // The sentinel proves that a failed extraction does not write the output path; an empty start
    // value could not tell untouched from cleared.
    std::u16string staging = u"unchanged", error;
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
    EXPECT_FALSE(ExtractInstallerPayload(Windows(setupExe), &staging, &error));
    EXPECT_EQ(staging, u"unchanged");
    EXPECT_TRUE(fs::is_empty(tempFolder_)) << "a staging folder was left behind";
    return platform::Utf16ToUtf8(error);
  }

  // A copy of the test child carrying `payload`.
  fs::path SetupWith(const std::vector<std::uint8_t>& payload) {
    // The counter gives each program of a test its own file: setup1.exe, then setup2.exe.
    const fs::path program = temp_.path() / ("setup" + std::to_string(++programs_) + ".exe");
    EXPECT_TRUE(AttachPayload(payload, program));
    return program;
  }

  // The order of these members matters: temp_ must exist before tempFolder_ is made in it, and
  // tempFolder_ before TMPDIR is set to it. Destruction runs in reverse, so both variables go
  // before the directory does.
  ScopedMachineRoot machine_;  // The descriptor records of this test alone.
  ScopedTempDir temp_;
  fs::path tempFolder_;
  ScopedVariable tmpdir_;
  ScopedVariable elevated_;
  int programs_ = 0;
};

TEST_F(InstallerPayloadTest, ExtractsIntoAProtectedStagingFolder) {
  const fs::path tree = temp_.path() / "tree";
  MakeSampleTree(tree);
  const fs::path setupExe = temp_.path() / "Brindle-setup.exe";
  ASSERT_FALSE(PackTree(tree, setupExe).empty());

  std::u16string staging, error;
  ASSERT_TRUE(ExtractInstallerPayload(Windows(setupExe), &staging, &error)) << platform::Utf16ToUtf8(error);
  const auto linux = platform::LinuxPathFromWindows(staging);
  ASSERT_TRUE(linux.has_value());
  const fs::path folder(*linux);
  EXPECT_EQ(folder.parent_path(), tempFolder_);
  EXPECT_EQ(folder.filename().string().rfind("Brindle-elev-", 0), 0u) << folder;
  // The prefix "Brindle-elev-" is 13 characters long; what follows it must be a plain decimal
  // number.
  const std::string number = folder.filename().string().substr(13);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
  ExpectSameTree(tree, folder);

  // Read and execute for users, nothing more, and the protected descriptor recorded.
  struct stat status {};
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so these must be clear as well.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(platform::ReadSecurityRecord(folder.string()), platform::Utf16ToUtf8(kInstallDirectorySddl));

  // A second extraction gets a folder of its own.
  std::u16string second;
  // The first staging folder still exists here, so the second extraction has to settle on another
  // name.
  ASSERT_TRUE(ExtractInstallerPayload(Windows(setupExe), &second, &error));
  EXPECT_NE(second, staging);
}

// 126 and 193 are the Win32 codes for a module that was not found and a bad executable format. A
// program without a payload and one with a payload of zero bytes give the same message.
TEST_F(InstallerPayloadTest, PackageErrors) {
  EXPECT_EQ(Refusal(temp_.path() / "missing.exe"), "Could not open installer package (err 126).");
  std::ofstream(temp_.path() / "text.exe") << "not a program\n";
  EXPECT_EQ(Refusal(temp_.path() / "text.exe"), "Could not open installer package (err 193).");
  EXPECT_EQ(Refusal(TestChildPath()), "Installer package payload missing.");
  EXPECT_EQ(Refusal(SetupWith({})), "Installer package payload missing.");
}

TEST_F(InstallerPayloadTest, PayloadErrors) {
  const fs::path tree = temp_.path() / "tree";
  fs::create_directories(tree / "Web");
  std::ofstream(tree / "Web" / "index.html") << "<!doctype html>\n";
  const std::vector<std::uint8_t> good = PackTree(tree);
  ASSERT_FALSE(good.empty());

  // Offsets into the payload: magic at 0, properties at 4, dictionary size at 5, unpacked size at
  // 9, stream at 17. Damage that the header check finds reads "Corrupted"; damage that only
  // decoding finds reads "Failed to decompress".
  std::vector<std::uint8_t> magic = good;
  magic[0] = 'X';
  EXPECT_EQ(Refusal(SetupWith(magic)), "Corrupted installer payload.");
  std::vector<std::uint8_t> properties = good;
  // The largest value the properties formula can give is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the
  // first one out of range.
  properties[4] = 225;
  EXPECT_EQ(Refusal(SetupWith(properties)), "Corrupted installer payload.");
  std::vector<std::uint8_t> stream = good;
  stream[17] = 1;
  EXPECT_EQ(Refusal(SetupWith(stream)), "Failed to decompress installer payload.");
  std::vector<std::uint8_t> longer = good;
  longer[9] = static_cast<std::uint8_t>(longer[9] + 1);
  EXPECT_EQ(Refusal(SetupWith(longer)), "Failed to decompress installer payload.");

  // A link in the archive: the files written before it go with the staging folder.
  fs::create_symlink("index.html", tree / "Web" / "zz-link");
  EXPECT_EQ(Refusal(SetupWith(PackTree(tree))), "Unsupported tar entry type.");
}

TEST_F(InstallerPayloadTest, StagingFolderThatCannotBeMade) {
  const fs::path tree = temp_.path() / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "Brindle.exe") << "program\n";
  const fs::path setupExe = SetupWith(PackTree(tree));
  {
    // Not elevated: a folder owned by Administrators cannot be made.
    ScopedVariable notElevated = ScopedAccountMark(platform::kElevatedVariable, false);
    EXPECT_EQ(Refusal(setupExe), "Could not create protected staging directory.");
  }
  // The block above has ended, so the account is elevated again and the missing folder alone
  // causes this failure.
  ScopedVariable missingTemp("TMPDIR", (temp_.path() / "no-such-folder").string());
  EXPECT_EQ(Refusal(setupExe), "Could not create protected staging directory.");
}

// The first argument fills the upper 32 bits, the next two are XORed in, and the last one counts
// steps of the constant. In the final case the mix is 2^64 - 1, so adding 31 steps wraps round to
// 31 times the constant minus 1.
TEST(PayloadStagingNumberTest, MixesItsInputsAndStepsByTheGoldenRatio) {
  EXPECT_EQ(PayloadStagingNumber(1234, 0x1111, 0x22, 0), (1234ull << 32) ^ 0x1111 ^ 0x22);
  EXPECT_EQ(PayloadStagingNumber(1234, 0x1111, 0x22, 1), ((1234ull << 32) ^ 0x1133) + 0x9E3779B97F4A7C15);
  // Modulo 2^64.
  EXPECT_EQ(PayloadStagingNumber(0xFFFFFFFF, 0xFFFFFFFF, 0, 31),
            0xFFFFFFFFFFFFFFFFull + 31 * 0x9E3779B97F4A7C15ull);
}

}  // namespace
