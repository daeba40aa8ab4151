// The install step's pure pieces: PowerShell literals, the manifest file and the machine Path,
// each in a machine model of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "setup/install/install_manifest.h"
#include "setup/install/machine_path.h"
#include "setup/install/powershell_literal.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// The functions under test take Windows paths, while the tests create their files through Linux
// ones.
std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

// PowerShell accepts four typographic single quotes as well as the plain one as the end of a
// literal. Each is escaped by doubling that same character, so O'Brien becomes 'O''Brien' and a
// curly quote is followed by a second curly one.
TEST(QuotePowerShellLiteralTest, DoublesEveryQuoteThatEndsALiteral) {
  struct Case {
    std::u16string text, quoted;
  } cases[] = {
      {u"", u"''"},
      {u"C:\\Program Files\\Brindle", u"'C:\\Program Files\\Brindle'"},
      {u"O'Brien", u"'O''Brien'"},
      {u"O\u2019Brien", u"'O\u2019\u2019Brien'"},
      {u"\u2018\u2019\u201A\u201B", u"'\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B'"},
      {u"\"$(calc)\"", u"'\"$(calc)\"'"},  // Double quotes and $ mean nothing inside single quotes.
      {u"\u201C\u201D", u"'\u201C\u201D'"},  // Typographic double quotes do not end a literal.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(QuotePowerShellLiteral(c.text), c.quoted);
  }
}

// The tests write raw bytes where they check reading, and read raw bytes back where they check
// writing, so an error made alike in both directions would still show.
class InstallManifestTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::vector<std::u16string> Read() { return ReadInstallManifest(Windows(path_)); }
  test::ScopedTempDir dir_;
  fs::path path_ = dir_.path() / "install-manifest.txt";
};

TEST_F(InstallManifestTest, SplitsLinesDroppingLineEndsAndEmptyLines) {
  // Six pieces, two of them empty: a bare line feed and a bare CR LF. The other four come back in
  // order, including the last, which has no line end.
  Write("Brindle.exe\r\n\nWeb\\index.html\n\r\nWeb\\\xC3\xA9t\xC3\xA9.js\ninstall-manifest.txt");
  EXPECT_EQ(Read(), (std::vector<std::u16string>{u"Brindle.exe", u"Web\\index.html", u"Web\\\u00E9t\u00E9.js",
                                                 u"install-manifest.txt"}));
}

TEST_F(InstallManifestTest, SizeLimits) {
  EXPECT_TRUE(Read().empty());  // Missing.
  // An empty file gives the same empty list as a missing one, so callers cannot tell the two
  // apart.
  Write("");
  EXPECT_TRUE(Read().empty());
  // Exactly 4 MiB: read whole, across the 1 MiB pieces.
  std::string line = std::string(1023, 'a') + "\n";
  std::string full;
  // Lines of 1024 bytes, 4096 of them, fill the 4 MiB exactly.
  for (std::size_t i = 0; i < kInstallManifestMaxBytes / line.size(); ++i) full += line;
  ASSERT_EQ(full.size(), kInstallManifestMaxBytes);
  Write(full);
  EXPECT_EQ(Read().size(), kInstallManifestMaxBytes / line.size());
  // One byte over the limit gives no entries at all, rather than a list cut short that would pass
  // for complete.
  Write(full + "b");
  EXPECT_TRUE(Read().empty());
}

TEST_F(InstallManifestTest, WriteRoundTripsInUtf8WithLineFeeds) {
  const std::vector<std::u16string> paths = {u"Brindle.exe", u"Web\\\u00E9.js", kInstallManifestName.data()};
  WriteInstallManifest(Windows(path_), paths);
  std::ifstream file(path_, std::ios::binary);
  // Each entry ends in a single line feed, the last one included, with no carriage return and no
  // byte order mark.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            "Brindle.exe\nWeb\\\xC3\xA9.js\ninstall-manifest.txt\n");
  EXPECT_EQ(Read(), paths);
}

class MachinePathTest : public ::testing::Test {
 protected:
  // Plain REG_SZ by default, so a test can see whether an update rewrote the value as
  // REG_EXPAND_SZ.
  void SetPath(const std::u16string& value, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", type, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  // Tells a missing value from an empty one, which the last test needs. The optional pointer
  // receives the stored type.
  std::u16string Path(DWORD* type = nullptr) {
    char16_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     type, buffer, &size) != ERROR_SUCCESS) {
      return u"<missing>";
    }
    return buffer;
  }
  // Counts the recorded messages that announce a changed environment. A record file that does not
  // exist yet counts as zero.
  int Broadcasts() {
    std::ifstream file(machine_.path() / "user32" / "records");
    int count = 0;
    for (std::string line; std::getline(file, line);) {
      if (line.starts_with("SendMessageTimeoutW\t") && line.ends_with("\t26\tEnvironment")) ++count;
    }
    return count;
  }
  test::ScopedMachineRoot machine_;
  test::ScopedVariable elevated_ = test::ScopedAccountMark(platform::kElevatedVariable, true);
};

TEST_F(MachinePathTest, AddsOnceAndRemovesWithEmptySegments) {
  // Two empty segments, one between the folders and one after the last semicolon; adding drops
  // both.
  SetPath(u"C:\\Windows;;C:\\Tools;");
  UpdateMachinePath(u"C:\\Program Files\\Brindle", true);
  DWORD type = 0;
  EXPECT_EQ(Path(&type), u"C:\\Windows;C:\\Tools;C:\\Program Files\\Brindle");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(Broadcasts(), 1);
  UpdateMachinePath(u"c:\\program files\\BRINDLE", true);  // Found: nothing written, nothing announced.
  EXPECT_EQ(Path(), u"C:\\Windows;C:\\Tools;C:\\Program Files\\Brindle");
  EXPECT_EQ(Broadcasts(), 1);
  // The folder stands at both ends, in different letter case. Removal takes both along with the
  // empty segment, leaving C:\Windows alone.
  SetPath(u"C:\\Program Files\\Brindle;C:\\Windows;;c:\\program files\\brindle", REG_SZ);
  UpdateMachinePath(u"C:\\Program Files\\Brindle", false);
  EXPECT_EQ(Path(&type), u"C:\\Windows");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // The first add and the removal each announced once; the repeated add in between did not.
  EXPECT_EQ(Broadcasts(), 2);
}

TEST_F(MachinePathTest, LeavesPathAloneWhenNothingChanges) {
  SetPath(u"C:\\Windows;;C:\\Program Files\\Brindle\\");  // A trailing separator is another text.
  UpdateMachinePath(u"C:\\Program Files\\Brindle", false);
  // As no entry matched, the value is not rewritten, and so even its empty segment stays.
  EXPECT_EQ(Path(), u"C:\\Windows;;C:\\Program Files\\Brindle\\");
  EXPECT_EQ(Broadcasts(), 0);
}

TEST_F(MachinePathTest, NeverCreatesAMissingOrEmptyPath) {
  // With no Path to extend, adding would create one that names the Brindle folder alone, without
  // the system's own folders.
  UpdateMachinePath(u"C:\\Program Files\\Brindle", true);
  EXPECT_EQ(Path(), u"<missing>");
  SetPath(u"");
  UpdateMachinePath(u"C:\\Program Files\\Brindle", true);
  EXPECT_EQ(Path(), u"");
  EXPECT_EQ(Broadcasts(), 0);
}

}  // namespace
}  // namespace brindle
