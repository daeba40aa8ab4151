// Installing the display driver: "--install-vdd" with each of its exit codes, the tools it runs
// (icacls, pnputil: their calls as recorded), the device it creates, the copy it checks again, and
// the two callers, in an elevated process and through the administrator's approval. The driver is
// the stand-in on Xorg with the dummy driver, xrandr the oracle for the display; the package comes
// from the tests' HTTPS peer.
#include "setup/vdd/vdd_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "capture/virtual_display/virtual_display_devices.h"
#include "platform/advapi32/process_token.h"
#include "foundation/path.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/setupapi/device_list.h"
#include "tests/support/driver_package.h"
#include "tests/support/file_contents.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/program_process.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"
#include "tests/support/virtual_display_driver_standin.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using test::VirtualDisplayBehaviour;

// The tests build their folders as Linux paths, while the installer takes its arguments in Windows
// form.
std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

// A final newline does not add an empty line, and empty text gives an empty vector. The checks
// that a tool was never called depend on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A physical monitor (DUMMY2) alone on the desktop, a signed driver package, and the HTTPS peer
// that serves the update manifest and the package. The process is elevated unless a test says
// otherwise.
class VddInstallTest : public ::testing::Test {
 protected:
  // The order matters. The signer comes from the CA and signs the package made at the end, and
  // DISPLAY can only be set once the X server has started and has a name. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    ca_.TrustIn(machine_.path());
    signer_ = ca_.IssueSigner("driver", "Driver Publisher");
    server_ = std::make_unique<test::PeerHttpsServer>(test::PeerHttpsServer::Options{
        .certificate = ca_.Issue("localhost", {"localhost"}), .folder = dir_.path() / "srv"});
    ASSERT_TRUE(server_->ok());
    // TMPDIR already points at this folder since the members were built, but nothing has created
    // it yet.
    fs::create_directories(tmp_);
    display_server_ = std::make_unique<test::XorgDummyServer>();
    ASSERT_TRUE(display_server_->started());
    display_ = std::make_unique<test::ScopedVariable>("DISPLAY", display_server_->displayName());
    // Only DUMMY2 is lit, which leaves DUMMY1 free for the virtual display that the tests look
    // for.
    ASSERT_TRUE(display_server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}}, true));
    // The driver files lie under x64, which is why DriverFolder points one level below the
    // package's root.
    package_ = test::MakeDriverPackage(dir_.path(), "good", signer_, {"x64/MttVDD.inf", "x64/MttVDD.dll",
                                                                      "x64/MttVDD.cat", "readme.txt"});
  }

  void StartDriver(test::VirtualDisplayDriverOptions options) {
    driver_ = std::make_unique<test::VirtualDisplayDriverStandIn>(*display_server_, std::move(options));
  }
  // The manifest names the good package (after a URL that answers 404).
  void ServePackage() {
    const std::string port = std::to_string(server_->port());
    const std::string manifest = R"({"drivers": )" +
                                 test::DriverManifestMember({"https://localhost:" + port + "/missing.zip",
                                                             "https://localhost:" + port + "/good.zip"},
                                                            package_.sha256) +
                                 "}";
    // The manifest is itself JSON inside the JSON plan, so it has to be quoted as a string.
    // /missing.zip is left out of the plan on purpose: the download must get past its 404 and go
    // on to the second URL.
    server_->SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": )" + test::JsonQuoted(manifest) +
                     R"(}, "/good.zip": {"file": ")" + package_.zip.string() + "\"}}}}");
  }
  std::u16string ManifestUrl() const {
    const std::string url = "https://localhost:" + std::to_string(server_->port()) + "/latest.json";
    return std::u16string(url.begin(), url.end());
  }
  std::u16string DriverFolder() const { return Windows(package_.tree / "x64"); }
  // The recorded calls of a model tool of System32, one line each, arguments split by tabs.
  std::vector<std::string> Calls(const std::string& tool) const {
    return Lines(test::ReadFileBytes(machine_.path() / "programs" / (tool + ".log")));
  }
  std::vector<platform::DeviceEntry> DriverDevices() const {
    std::vector<platform::DeviceEntry> found;
    for (const platform::DeviceEntry& device : platform::ReadDeviceList()) {
      // Matching by hardware ID finds the device whatever instance number it was given.
      if (platform::HasHardwareId(device, u"Root\\MttVDD")) found.push_back(device);
    }
    return found;
  }
  std::string Monitor(const std::string& output) const { return display_server_->ListedMonitor(output); }
  // The folder name ends in this process's id. It has to stay the same as the name the installer
  // builds, or the checks that the folder is gone would pass without looking at anything.
  fs::path Staging(const std::string& prefix) const {
    return tmp_ / "BrindleVDD" / (prefix + std::to_string(getpid()));
  }
  void SetApproval(const std::string& answer) const {
    // Opening the file truncates it, so a later answer replaces the earlier one. A test can refuse
    // first and then approve.
    fs::create_directories(machine_.path() / "shell32");
    std::ofstream(machine_.path() / "shell32" / "runas-policy") << answer << "\n";
  }

  // Members are initialized in this order, and the later ones use the earlier: tmp_ needs dir_,
  // tmpdir_ needs tmp_, and ca_ needs dir_. Destruction runs backwards, so driver_ goes before the
  // X server it works on, and the temporary folder outlives the servers and the package.
  test::ScopedMachineRoot machine_;
  test::ScopedTempDir dir_;
  fs::path tmp_ = dir_.path() / "tmp";
  test::ScopedVariable tmpdir_{"TMPDIR", tmp_.string()};
  test::ScopedVariable elevated_ = test::ScopedAccountMark(platform::kElevatedVariable, true);
  test::TestCa ca_{dir_.path() / "ca"};
  test::ServerCertificate signer_;
  std::unique_ptr<test::PeerHttpsServer> server_;
  std::unique_ptr<test::XorgDummyServer> display_server_;
  std::unique_ptr<test::ScopedVariable> display_;
  std::unique_ptr<test::VirtualDisplayDriverStandIn> driver_;
  test::DriverPackage package_;
};

TEST_F(VddInstallTest, WithoutADisplayTheDriverIsInstalledWithTheToolsAndTheDevice) {
  // Without a third argument no display is asked for, so the run succeeds although no driver was
  // started to show one. The settings checked below carry a count of 0.
  ASSERT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder()}), kVddInstalled);
  EXPECT_TRUE(IsVirtualDisplayDriverInstalled());
  const auto devices = DriverDevices();
  // The lines below index the first device, so a wrong count has to stop the test.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].instanceId, u"ROOT\\MTTVDD\\0000");
  EXPECT_EQ(devices[0].description, u"Virtual Display Driver");
  EXPECT_EQ(devices[0].hardwareIds, std::vector<std::u16string>{u"Root\\MttVDD"});
  EXPECT_NE(devices[0].driverInf.find(u"MttVDD.inf"), std::u16string::npos);
  EXPECT_EQ(devices[0].driverInf.find(DriverFolder()), std::u16string::npos) << "the checked copy is installed";

  // Modify rights for the installing account (not for every user), the copy added to the store.
  EXPECT_EQ(Calls("icacls.exe"),
            std::vector<std::string>{"C:\\VirtualDisplayDriver\t/grant\t*S-1-5-21-1000-1000-1000-1001:(OI)(CI)M\t/Q"});
  const auto pnputil = Calls("pnputil.exe");
  ASSERT_EQ(pnputil.size(), 1u);
  // The tool gets the very INF path the device recorded, so both steps used the same copy. The
  // file is gone by the end, although the path stays in the device's entry.
  EXPECT_EQ(pnputil[0], "/add-driver\t" + platform::Utf16ToUtf8(devices[0].driverInf) + "\t/install");
  // The settings ask for no monitor yet, and the copy is gone once installed.
  const std::string settings = test::ReadFileBytes(machine_.path() / "C" / "VirtualDisplayDriver" / "vdd_settings.xml");
  EXPECT_NE(settings.find("<count>0</count>"), std::string::npos);
  EXPECT_FALSE(PathExists(devices[0].driverInf));

  // Installed already: the device is not made twice.
  ASSERT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder()}), kVddInstalled);
  // A second run with the same folder still reports success and leaves the device list at one
  // entry.
  EXPECT_EQ(DriverDevices().size(), 1u);
}

TEST_F(VddInstallTest, RefusalsExitWithTheirCodesAndInstallNothing) {
  const fs::path empty = dir_.path() / "empty";
  fs::create_directories(empty);
  // The DLL is swapped after the unelevated side checked the package.
  const test::DriverPackage swapped = test::MakeDriverPackage(dir_.path(), "swapped", signer_);
  // Truncating and rewriting the DLL after its catalog was made means its contents no longer match
  // what the catalog covers. The INF and the catalog are untouched, so only a check of the file
  // itself can notice.
  std::ofstream(swapped.tree / "MttVDD.dll", std::ios::trunc) << "another DLL\n";
  // The explicit file list leaves out the .cat file, so there is nothing to check the INF and the
  // DLL against.
  const test::DriverPackage noCatalog = test::MakeDriverPackage(dir_.path(), "nocat", signer_, {"MttVDD.inf", "MttVDD.dll"});
  struct Case {
    const char* name;
    std::vector<std::u16string> args;
    int code;
  } cases[] = {
      {"no folder", {u"--install-vdd"}, kVddUsage},
      {"no INF", {u"--install-vdd", Windows(empty), u"1"}, kVddNoPackage},
      {"a swapped DLL", {u"--install-vdd", Windows(swapped.tree)}, kVddNoPackage},
      {"no catalog", {u"--install-vdd", Windows(noCatalog.tree)}, kVddNoPackage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunInstallVdd(c.args), c.code);
  }
  // The checks after the loop cover all the cases together: each refusal has to come before the
  // first tool, the device and the settings file.
  EXPECT_TRUE(Calls("pnputil.exe").empty());
  EXPECT_TRUE(DriverDevices().empty());
  EXPECT_FALSE(fs::exists(machine_.path() / "C" / "VirtualDisplayDriver" / "vdd_settings.xml"));
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    // rfind with position 0 returns 0 only when the name starts with the prefix, so this fails for
    // a working copy that a refused run did not remove.
    EXPECT_NE(entry.path().filename().string().rfind("Brindle-elev-", 0), 0u) << "left behind: " << entry.path();
  }
}

TEST_F(VddInstallTest, ASettingsFileThatCannotBeWrittenGives4) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(machine_.path() / "C");
  // The settings folder is a link to another place. Creating the link needs its parent folder to
  // exist and its own name to be free.
  fs::create_directory_symlink(elsewhere, machine_.path() / "C" / "VirtualDisplayDriver");
  EXPECT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder(), u"1"}), kVddSettingsFailed);
  // An empty target shows that the write was refused and not redirected through the link. The
  // missing device shows that a settings failure ends the run before the device is made.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(DriverDevices().empty());
}

TEST_F(VddInstallTest, ADeviceThatCannotBeCreatedGives5) {
  // The machine's device list takes no change.
  fs::create_directories(machine_.path() / "devices" / "list.lock");
  EXPECT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder(), u"1"}), kVddDeviceFailed);
  EXPECT_FALSE(IsVirtualDisplayDriverInstalled());
}

TEST_F(VddInstallTest, ANewDriverShowsTheDisplayAtTheSizeAskedFor) {
  // The driver starts out with no device listed, so it can only come up through the device this
  // run creates.
  StartDriver({.deviceListed = false});
  // The arguments after the folder are the number of displays, the width and the height.
  ASSERT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder(), u"1", u"1280", u"720"}), kVddInstalled);
  EXPECT_TRUE(driver_->Started());
  EXPECT_EQ(display_server_->CurrentMode("DUMMY1"), "vdd_1280x720_60");
  EXPECT_NE(Monitor("DUMMY1"), "");
  // Adding the virtual display must leave the physical monitor in the mode it had.
  EXPECT_EQ(display_server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_EQ(driver_->Reloads(), 1) << "the driver's start only: it came up by itself";
}

TEST_F(VddInstallTest, ASizeThatIsNotANumberFallsBackTo1920x1080) {
  StartDriver({.deviceListed = false});
  // One bad number drops the pair: the valid 800 is not kept, and the result is 1920x1080 rather
  // than 800x1080.
  ASSERT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder(), u"1", u"800", u"abc"}), kVddInstalled);
  EXPECT_EQ(display_server_->CurrentMode("DUMMY1"), "vdd_1920x1080_60");
}

TEST_F(VddInstallTest, ADisplayThatNeverTakesTheModeGives6AfterTheWait) {
  // The driver is present but turns the mode down, so the run can only end by waiting out its
  // limit.
  StartDriver({.behaviour = VirtualDisplayBehaviour::kRefuse});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunInstallVdd({u"--install-vdd", DriverFolder(), u"1", u"1280", u"720"}), kVddModeNotApplied);
  // Only the lower bound is checked, so a slow machine doesn't fail the test. A steady clock keeps
  // changes of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
  EXPECT_EQ(driver_->Reloads(), 1) << "an installed driver is reloaded";
  EXPECT_EQ(display_server_->CurrentMode("DUMMY2"), "1920x1080_60");
}

TEST_F(VddInstallTest, AnElevatedProcessDownloadsAndInstalls) {
  ServePackage();
  StartDriver({.deviceListed = false});
  const VddInstallResult result = InstallVddInProcess(1920, 1080, ManifestUrl());
  EXPECT_TRUE(result.installed) << result.message;
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(display_server_->CurrentMode("DUMMY1"), "vdd_1920x1080_60");
  // The unpacked files are removed after the install, while the downloaded archive stays in the
  // folder beside them.
  EXPECT_FALSE(fs::exists(Staging("stage-silent-")));
  EXPECT_TRUE(fs::exists(tmp_ / "BrindleVDD" / "VirtualDisplayDriver-27.1.0.zip"));
}

TEST_F(VddInstallTest, AProcessThatIsNotElevatedIsRefusedBeforeAnyDownload) {
  ServePackage();
  // This overrides the fixture's elevated mark for the length of the test body; being a local, it
  // is undone before the fixture's own variable.
  const test::ScopedVariable unelevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
  const VddInstallResult result = InstallVddInProcess(1920, 1080, ManifestUrl());
  EXPECT_FALSE(result.installed);
  EXPECT_EQ(result.message, "Administrator privileges required.");
  // No request at all means that not even the manifest was fetched before the refusal.
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(VddInstallTest, ThePanelInstallsThroughTheApprovedInstaller) {
  ServePackage();
  StartDriver({.deviceListed = false});
  SetApproval("approve");
  // The calling process is unelevated here, so the install can only succeed through the approved
  // one.
  const test::ScopedVariable unelevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
  std::vector<std::string> phases;
  const VddInstallResult result =
      InstallVddElevated(nullptr, [&](const std::string& phase) { phases.push_back(phase); }, ManifestUrl());
  EXPECT_TRUE(result.installed) << result.message;
  EXPECT_FALSE(result.cancelled);
  // The whole vector is compared, so each phase must be reported once and in this order.
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying", "installing"}));
  EXPECT_EQ(display_server_->CurrentMode("DUMMY1"), "vdd_1920x1080_60") << "the elevated install always asks for 1920 x 1080";
  EXPECT_EQ(Calls("pnputil.exe").size(), 1u);
  EXPECT_FALSE(fs::exists(Staging("stage-")));
}

TEST_F(VddInstallTest, ThePanelReportsARefusalAndTheInstallersCode) {
  ServePackage();
  const test::ScopedVariable unelevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
  SetApproval("refuse");
  // The phase callback is optional, and an empty one is passed here. A refusal sets cancelled and
  // still has to clear the staging folder.
  VddInstallResult result = InstallVddElevated(nullptr, nullptr, ManifestUrl());
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.installed);
  EXPECT_EQ(result.message, "Administrator approval was cancelled.");
  EXPECT_FALSE(fs::exists(Staging("stage-")));
  EXPECT_TRUE(Calls("pnputil.exe").empty());

  // The approved installer cannot create the device: its exit code reaches the panel.
  SetApproval("approve");
  // The lock is blocked only now, so that the first half fails through the refusal alone. The 5 in
  // the message is kVddDeviceFailed, passed on from the installer's process.
  fs::create_directories(machine_.path() / "devices" / "list.lock");
  // The package is still served, so this second attempt gets as far as the installer although the
  // first was refused.
  result = InstallVddElevated(nullptr, nullptr, ManifestUrl());
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.installed);
  EXPECT_EQ(result.message, "Virtual Display Driver installation failed (code 5).");
  EXPECT_FALSE(fs::exists(Staging("stage-")));
}

TEST(VddInstallModeTest, TheProgramExitsWithTheInstallersCode) {
  test::ScopedMachineRoot machine;
  // The real program runs in its own process with no folder argument, which is the usage error.
  // This covers the path from the command line to the exit code, which the direct calls to
  // RunInstallVdd skip.
  HANDLE process = test::StartProgram(u"--install-vdd");
  ASSERT_NE(process, nullptr);
  // The wait is limited to 20 seconds so that a hanging program fails the test. The cast is there
  // because Windows exit codes are unsigned.
  EXPECT_EQ(test::ExitCodeWithin(process, 20000), static_cast<DWORD>(kVddUsage));
  CloseHandle(process);
}

}  // namespace
}  // namespace brindle
