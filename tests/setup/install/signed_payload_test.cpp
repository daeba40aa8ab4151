// A signed setup program installs only programs signed by its own publisher; an unsigned one
// installs what it carries. The setup programs are made here as the build makes them:
// scripts/pack-payload attaches the tree to a program, scripts/sign-file signs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/text.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/windows.h"
#include "setup/install/install_to.h"
#include "setup/install/install_sleep.h"
#include "setup/setup_options.h"
#include "tests/support/file_signer.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

namespace fs = std::filesystem;

// Builds real setup programs with the project's scripts and installs from them. The signers and
// the setups differ from case to case, while the trusted authority stays the same.
class SignedPayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    // The authority is trusted inside this machine model, so its signatures verify here without
    // touching the host's certificates.
    ca_.TrustIn(machine_.path());
    ResetSetupOptions();
    SetInstallSleepForTesting([](std::uint32_t) {});
  }
  void TearDown() override {
    SetInstallSleepForTesting({});
    ResetSetupOptions();
  }
  // A setup program carrying Brindle.exe (signed by `programSigner` when given), signed by
  // `setupSigner` when given.
  fs::path MakeSetup(const std::string& name, const ServerCertificate* programSigner,
                     const ServerCertificate* setupSigner) {
    // Paths are derived from the name, so the setups of one test do not overwrite each other.
    const fs::path tree = dir_.path() / (name + "-tree");
    fs::create_directories(tree / "Web");
    std::ofstream(tree / "Brindle.exe") << "program " << name;
    std::ofstream(tree / "Web" / "index.html") << "web";
    // Has to come before packing, because the payload takes the program's bytes as they are at
    // that moment.
    if (programSigner != nullptr) {
      EXPECT_TRUE(SignFile(tree / "Brindle.exe", *programSigner));
    }
    const fs::path setup = dir_.path() / (name + "-setup.exe");
    // The paths are in quotes for the shell, and the script leaves the finished setup at the
    // --program-out path.
    const std::string command = "python3 '" + (SourceDir() / "scripts" / "pack-payload").string() + "' --tree '" +
                                tree.string() + "' --out '" + (dir_.path() / (name + ".brl")).string() +
                                "' --attach-to '" + TestChildPath().string() + "' --program-out '" + setup.string() +
                                "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Signing is the last step: the payload is part of the signed file, and attaching it
    // afterwards would change what the signature covers.
    if (setupSigner != nullptr) {
      EXPECT_TRUE(SignFile(setup, *setupSigner));
    }
    return setup;
  }
  bool Install(const fs::path& setup, const std::u16string& folder, std::u16string* error) {
    // Names the setup whose signature and payload count, in place of the running test program.
    CurrentSetupOptions().setupExe = platform::WindowsPathFromLinux(setup.string());
    return InstallTo(folder, false, false, error);
  }

  ScopedMachineRoot machine_;
  ScopedVariable elevated_ = ScopedAccountMark(platform::kElevatedVariable, true);
  ScopedTempDir dir_;
  // Uses dir_, and the two signers below use ca_, so this order of declaration is required.
  TestCa ca_{dir_.path() / "ca"};
  ServerCertificate ours_ = ca_.IssueSigner("ours", "Brindle Publisher");
  // Issued by the same trusted authority as the first, so a refusal can come from the differing
  // publisher and not from a lack of trust.
  ServerCertificate theirs_ = ca_.IssueSigner("theirs", "Someone Else");
};

TEST_F(SignedPayloadTest, SignedSetupInstallsOnlyItsPublishersPrograms) {
  // The setup is signed by "ours" in each case; what varies is the signer of the program inside. A
  // missing signature is refused just as a foreign one is.
  struct Case {
    const char* name;
    const ServerCertificate* programSigner;
    bool installs;
  } cases[] = {
      {"ours", &ours_, true},
      {"unsigned", nullptr, false},
      {"theirs", &theirs_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path setup = MakeSetup(c.name, c.programSigner, &ours_);
    // Each case gets a folder of its own, so the check that a refused install created nothing is
    // not disturbed by the one that succeeded.
    const std::u16string folder = u"C:\\Apps\\" + Utf8ToWide(c.name);
    std::u16string error;
    EXPECT_EQ(Install(setup, folder, &error), c.installs) << WideToUtf8(error);
    const fs::path installed = machine_.path() / "C" / "Apps" / c.name;
    if (c.installs) {
      EXPECT_TRUE(fs::exists(installed / "Brindle.exe"));
    } else {
      EXPECT_EQ(error, u"Installer payload signature verification failed.");
      EXPECT_FALSE(fs::exists(installed));  // Nothing changed.
    }
  }
}

TEST_F(SignedPayloadTest, UnsignedSetupInstallsWhatItCarries) {
  // Neither the program nor the setup is signed, so there is no publisher to compare with.
  const fs::path setup = MakeSetup("plain", nullptr, nullptr);
  std::u16string error;
  EXPECT_TRUE(Install(setup, u"C:\\Apps\\Plain", &error)) << WideToUtf8(error);
  // A file from a subfolder shows that the attached tree was unpacked with its structure, not just
  // the program.
  EXPECT_TRUE(fs::exists(machine_.path() / "C" / "Apps" / "Plain" / "Web" / "index.html"));
}

}  // namespace
}  // namespace brindle::test
