// Downloading and handing over updates against the tests' HTTPS peer: mirrors, the digest, the
// stand-in installer's exit codes and arguments, archives in each layout unpacked by tar.exe,
// links in an archive, the publisher pin, and the private working folder.
#include "setup/update/update_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/base/path_mapping.h"
#include "setup/update/authenticode.h"
#include "setup/update/file_sha256.h"
#include "setup/update/private_work_folder.h"
#include "setup/update/update_limits.h"
#include "tests/support/file_signer.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// The functions under test take UTF-16 Windows paths, while the tests build Linux ones; a path
// must pass through this mapping before it is handed over.
std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

// Creates missing parent folders and replaces an existing file's content. The default mode leaves
// out the execute bit, so a script that is meant to run has to pass its own permissions.
void WriteText(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                               fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the content is on disk
  // before the permissions change and before a caller hashes or signs the file.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// Returns the raw status of system(), which callers only compare with 0. The redirection binds to
// the last command of an && chain: in "cd X && zip Y" it silences zip.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Every phase and progress report of one run, in order.
struct Reports {
  // Guards both vectors while callbacks run. The tests read them without the lock, which is fine
  // only after DownloadAndApplyUpdate has returned.
  std::mutex mutex;
  std::vector<int> phases;
  std::vector<double> progress;
  // The callback holds a pointer to this object, so the Reports must outlive the run. Phases are
  // kept as plain numbers: 0 is the download, 1 the verification and 2 the install.
  UpdatePhaseCallback Phase() {
    return [this](UpdatePhase phase) {
      std::lock_guard lock(mutex);
      phases.push_back(phase);
    };
  }
  UpdateProgressCallback Progress() {
    return [this](double fraction) {
      std::lock_guard lock(mutex);
      progress.push_back(fraction);
    };
  }
};

// SetUp starts an HTTPS server with a certificate from a test CA that is trusted under a scoped
// machine root, and TMPDIR points into a scoped folder. A test then writes a package, publishes it
// with Serve, describes it with Setup and runs the real download against it.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    ca_.TrustIn(machine_.path());
    server_ = std::make_unique<test::PeerHttpsServer>(
        test::PeerHttpsServer::Options{.certificate = ca_.Issue("localhost", {"localhost"}), .folder = dir_.path() / "srv"});
    ASSERT_TRUE(server_->ok());
    fs::create_directories(tmp_);
    // UpdateLimits() hands out shared state by reference, so the copy taken here has to precede
    // the assignments below. TearDown writes it back, which keeps one test's shortened waits out
    // of the next.
    saved_ = UpdateLimits();
    UpdateLimits().installerWaitMs = 5000;
    UpdateLimits().tarWaitMs = 5000;
  }
  void TearDown() override { UpdateLimits() = saved_; }

  // The host must be localhost, the name the server certificate was issued for. The port is known
  // once SetUp has started the server.
  std::string Url(const std::string& path) const {
    return "https://localhost:" + std::to_string(server_->port()) + path;
  }
  // Serves files by path; everything else is 404.
  void Serve(const std::vector<std::pair<std::string, fs::path>>& files) {
    // Builds the route table as JSON text. One file gives {"hosts": {"*": {"/p.zip": {"file":
    // "/tmp/p.zip"}}}}, and an empty list gives an empty table, so each request gets a 404. Paths
    // are inserted unescaped and must not contain quotes or backslashes.
    std::string routes;
    for (const auto& [path, file] : files) {
      routes += (routes.empty() ? "" : ", ") + ("\"" + path + "\": {\"file\": \"" + file.string() + "\"}");
    }
    server_->SetPlan(R"({"hosts": {"*": {)" + routes + "}}}");
  }
  // A stand-in installer: records its arguments and folder, then sleeps and exits as told.
  fs::path Installer(const std::string& name, int exitCode, int sleepSeconds = 0) {
    // The script carries absolute paths for its records, because the copy that runs has another
    // name and folder. For "setup.exe" the test still finds setup.exe.args and setup.exe.cwd in
    // dir_. Both are written before the sleep, so they exist even when the wait runs out.
    const fs::path path = dir_.path() / name;
    WriteText(path,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_.path() / (name + ".args")).string() + "'\npwd > '" +
                  (dir_.path() / (name + ".cwd")).string() + "'\nsleep " + std::to_string(sleepSeconds) +
                  "\nexit " + std::to_string(exitCode) + "\n",
              fs::perms::owner_all);
    return path;
  }
  // The digest comes from the package itself, so the result verifies unless a test alters it. The
  // final true marks an installer; the zip tests pass false there.
  UpdateInfo Setup(const std::vector<std::string>& urls, const fs::path& package) const {
    return UpdateInfo{"2.0.0", "", urls, ComputeFileSha256Hex(Windows(package)), true};
  }
  fs::path WorkFolder() const { return tmp_ / "BrindleUpdate"; }

  // Declaration order matters here: members are initialised from top to bottom, tmp_ and ca_ need
  // dir_, and tmpdir_ needs tmp_. On destruction the order reverses, so the server goes before the
  // folder it serves from.
  test::ScopedMachineRoot machine_;
  test::ScopedTempDir dir_;
  fs::path tmp_ = dir_.path() / "tmp";
  test::ScopedVariable tmpdir_{"TMPDIR", tmp_.string()};
  test::TestCa ca_{dir_.path() / "ca"};
  std::unique_ptr<test::PeerHttpsServer> server_;
  UpdateApplyLimits saved_;
};

TEST_F(UpdateDownloadTest, TheSecondMirrorServesWhenTheFirstAnswers404) {
  const fs::path installer = Installer("setup.exe", 0);
  Serve({{"/good/setup.exe", installer}});
  Reports reports;
  const UpdateApplyResult result = DownloadAndApplyUpdate(Setup({Url("/missing/setup.exe"), Url("/good/setup.exe")}, installer),
                                                          true, 0, reports.Phase(), reports.Progress());
  EXPECT_TRUE(result.ok) << result.error;
  // The failed first mirror adds no phase of its own: the sequence is the same as with a single
  // mirror.
  EXPECT_EQ(reports.phases, (std::vector<int>{0, 1, 2}));
  ASSERT_FALSE(reports.progress.empty());
  EXPECT_EQ(reports.progress.back(), 1.0);
  EXPECT_EQ(test::ReadFileBytes(dir_.path() / "setup.exe.args"), "/VERYSILENT\n--open-panel\n");
  // pwd ends its output with a newline, hence the trim. Both sides are made canonical so that a
  // link somewhere in the temporary path cannot make equal folders look different.
  EXPECT_EQ(fs::canonical(TrimWhitespace(test::ReadFileBytes(dir_.path() / "setup.exe.cwd"))), fs::canonical(WorkFolder()));
  EXPECT_TRUE(fs::exists(WorkFolder() / "Brindle-2.0.0-setup.exe"));  // Left for later downloads to replace.
  // One request for each mirror: a 404 moves on to the next address without a second try at the
  // first.
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST(DownloadProgressThrottleTest, AtMostEvery120MsAndAlwaysTheEnd) {
  std::vector<double> reports;
  const UpdateProgressCallback progress = [&](double fraction) { reports.push_back(fraction); };
  DownloadProgressThrottle known(progress);
  // The first call always reports, giving 1/1000 = 0.001. The remaining calls normally fall within
  // the 120 ms window and are dropped, yet the final 1000 of 1000 below must get through
  // regardless of the time passed.
  for (std::uint64_t received = 1; received < 1000; ++received) known.ReportDownloadProgress(received, 1000);
  known.ReportDownloadProgress(1000, 1000);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_LE(reports.size(), 3u);  // the first, perhaps one more if the loop took 120 ms, the end
  EXPECT_EQ(reports.front(), 0.001);
  EXPECT_EQ(reports.back(), 1.0);
  reports.clear();
  DownloadProgressThrottle unknown(progress);
  for (std::uint64_t received = 1; received < 1000; ++received) unknown.ReportDownloadProgress(received, 0);
  ASSERT_FALSE(reports.empty());
  for (double fraction : reports) EXPECT_EQ(fraction, 0.0);  // no length: 0 until the caller reports 1
  reports.clear();
  DownloadProgressThrottle over(progress);
  // 2000 of 1000 would be 2.0; the fraction is capped at 1.0 and reported once.
  over.ReportDownloadProgress(2000, 1000);
  EXPECT_EQ(reports, std::vector<double>{1.0});
  DownloadProgressThrottle none(nullptr);
  none.ReportDownloadProgress(1, 2);  // no callback, no call
}

TEST_F(UpdateDownloadTest, AWrongDigestFailsAtOnceAndAsksNoOtherMirror) {
  const fs::path installer = Installer("setup.exe", 0);
  Serve({{"/a/setup.exe", installer}, {"/b/setup.exe", installer}});
  UpdateInfo info = Setup({Url("/a/setup.exe"), Url("/b/setup.exe")}, installer);
  // Swaps the first hex digit for another valid one, '0' for '1' and anything else for '0'. The
  // digest keeps its 64 digits and passes the metadata check, so the failure can only come from
  // the comparison.
  info.sha256[0] = info.sha256[0] == '0' ? '1' : '0';
  const UpdateApplyResult result = DownloadAndApplyUpdate(info, false, 0, nullptr, nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "SHA-256 verification failed");
  // Both mirrors offer the same file, so a second request would show a retry. Unlike a 404, a
  // wrong digest ends the run.
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_FALSE(fs::exists(WorkFolder() / "Brindle-2.0.0-setup.exe"));
  EXPECT_FALSE(fs::exists(dir_.path() / "setup.exe.args"));  // Never started.
}

TEST_F(UpdateDownloadTest, InstallerOutcomes) {
  struct Case {
    const char* name;
    int exitCode;
    int sleepSeconds;
    bool ok;
    std::string error;
  } cases[] = {
      {"exit 0", 0, 0, true, ""},
      {"exit 1", 1, 0, false, "Update installer failed or was cancelled (exit code 1)"},
      {"past the limit", 0, 4, false, "Update installer timed out"},
  };
  // Must lie between the two sleeps in the table: 0 s finishes within 1.5 s and 4 s does not. The
  // 5 s from SetUp would let the last case succeed, since its script exits with 0.
  UpdateLimits().installerWaitMs = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first and last cases share the name setup-0.exe, so the last one overwrites the script.
    // Setup computes the digest anew on each pass and therefore still matches.
    const fs::path installer = Installer(std::string("setup-") + std::to_string(c.exitCode) + ".exe", c.exitCode,
                                         c.sleepSeconds);
    Serve({{"/setup.exe", installer}});
    const UpdateApplyResult result = DownloadAndApplyUpdate(Setup({Url("/setup.exe")}, installer), false, 0, nullptr,
                                                            nullptr);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST_F(UpdateDownloadTest, MetadataAndMirrorFailures) {
  const fs::path installer = Installer("setup.exe", 0);
  Serve({});
  struct Case {
    const char* name;
    UpdateInfo info;
    std::string error;
  } cases[] = {
      {"no mirror", UpdateInfo{"2.0.0", "", {}, std::string(64, 'a'), true}, "Invalid update metadata"},
      {"short digest", UpdateInfo{"2.0.0", "", {Url("/x")}, std::string(63, 'a'), true}, "Invalid update metadata"},
      {"every mirror 404", UpdateInfo{"2.0.0", "", {Url("/x"), Url("/y")}, std::string(64, 'a'), true}, "HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DownloadAndApplyUpdate(c.info, false, 0, nullptr, nullptr).error, c.error);
  }
}

TEST_F(UpdateDownloadTest, AVersionFromTheManifestNeverLeavesTheWorkingFolder) {
  const fs::path installer = Installer("setup.exe", 0);
  Serve({{"/setup.exe", installer}});
  UpdateInfo info = Setup({Url("/setup.exe")}, installer);
  // As a C++ literal this is ..\..\x/y:z. Each backslash, slash and colon becomes an underscore
  // while the dots stay, giving .._.._x_y_z, a single file name. The update is carried out, not
  // refused.
  info.version = "..\\..\\x/y:z";
  EXPECT_TRUE(DownloadAndApplyUpdate(info, false, 0, nullptr, nullptr).ok);
  EXPECT_TRUE(fs::exists(WorkFolder() / "Brindle-.._.._x_y_z-setup.exe"));
}

TEST_F(UpdateDownloadTest, ArchivesInEveryLayoutUnpackWithTar) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string root;  // Below the stage; "-" for none.
  } cases[] = {
      {"files at the top", {"Brindle.exe", "Web/index.html"}, ""},
      {"a Brindle folder", {"Brindle/Brindle.exe", "Brindle/Web/index.html"}, "Brindle"},
      {"one other folder", {"Brindle-2.0.0/Brindle.exe", "Brindle-2.0.0/brindle.com"}, "Brindle-2.0.0"},
      {"no program", {"readme.txt", "docs/Brindle.txt"}, "-"},
  };
  // Keeps the cases apart on disk. It is raised while the zip is named, so the first case uses
  // tree0, package0.zip and stage-1.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tree = dir_.path() / ("tree" + std::to_string(index));
    const fs::path zip = dir_.path() / ("package" + std::to_string(index++) + ".zip");
    for (const std::string& file : c.files) WriteText(tree / file, "content of " + file);
    // Changing into the tree first makes the stored names relative, so the archive's top level is
    // exactly what the case lists.
    ASSERT_EQ(Shell("cd '" + tree.string() + "' && zip -qr '" + zip.string() + "' ."), 0);
    const fs::path stage = dir_.path() / ("stage-" + std::to_string(index));
    std::string error;
    ASSERT_TRUE(ExtractZipWithTar(Windows(zip), Windows(stage), error)) << error;
    for (const std::string& file : c.files) EXPECT_EQ(test::ReadFileBytes(stage / file), "content of " + file);
    // An empty expected root means the stage itself, a name means that folder below it, and "-"
    // means the search returns an empty string. docs/Brindle.txt shows that a similar name does
    // not count as the program.
    const std::u16string root = FindExtractedAppRoot(Windows(stage));
    EXPECT_EQ(root, c.root == "-" ? u"" : c.root.empty() ? Windows(stage) : Windows(stage / c.root));
  }
  std::string error;
  // Starts like a zip but has no valid structure, so the failure comes from unpacking and not from
  // a missing file.
  WriteText(dir_.path() / "broken.zip", "PK not really");
  EXPECT_FALSE(ExtractZipWithTar(Windows(dir_.path() / "broken.zip"), Windows(dir_.path() / "stage-broken"), error));
  EXPECT_EQ(error, "Failed to extract update archive");
}

TEST_F(UpdateDownloadTest, APortablePackageWithoutTheProgramLeavesNoStage) {
  const fs::path tree = dir_.path() / "tree";
  WriteText(tree / "readme.txt", "nothing to run");
  const fs::path zip = dir_.path() / "package.zip";
  ASSERT_EQ(Shell("cd '" + tree.string() + "' && zip -qr '" + zip.string() + "' ."), 0);
  Serve({{"/p.zip", zip}});
  UpdateInfo info{"2.0.0", "", {Url("/p.zip")}, ComputeFileSha256Hex(Windows(zip)), false};
  EXPECT_EQ(DownloadAndApplyUpdate(info, false, 0, nullptr, nullptr).error,
            "Extracted archive does not contain Brindle.exe");
  // The stage name carries the process id, and the update runs inside the test process, so
  // getpid() gives the name to look for. Unpacking succeeded here, so the stage had to be removed
  // afterwards.
  EXPECT_FALSE(fs::exists(WorkFolder() / ("stage-" + std::to_string(getpid()))));
}

TEST_F(UpdateDownloadTest, AnArchiveWithALinkIsRefusedBeforeAnythingRuns) {
  const fs::path outside = dir_.path() / "outside";
  WriteText(outside / "secret.txt", "keep me");
  const fs::path tree = dir_.path() / "tree";
  // With the program present, the archive cannot be refused for lacking it; the link is the only
  // reason left.
  WriteText(tree / "Brindle.exe", "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_directory_symlink(outside, tree / "Web");
  const fs::path zip = dir_.path() / "package.zip";
  // Without --symlinks zip would follow the link and store the target's files as ordinary ones,
  // and the archive would contain no link to refuse.
  ASSERT_EQ(Shell("cd '" + tree.string() + "' && zip -q --symlinks -r '" + zip.string() + "' ."), 0);
  Serve({{"/p.zip", zip}});
  Reports reports;
  UpdateInfo info{"2.0.0", "", {Url("/p.zip")}, ComputeFileSha256Hex(Windows(zip)), false};
  EXPECT_EQ(DownloadAndApplyUpdate(info, false, 0, reports.Phase(), nullptr).error, "Update archive contains links");
  EXPECT_EQ(reports.phases, (std::vector<int>{0, 1}));  // Refused before the install phase.
  EXPECT_FALSE(fs::exists(WorkFolder() / ("stage-" + std::to_string(getpid()))));
  EXPECT_FALSE(fs::exists(WorkFolder() / "Brindle-updater.exe"));
  // Removing the stage must delete the link itself and not descend into its target.
  EXPECT_EQ(test::ReadFileBytes(outside / "secret.txt"), "keep me");
}

TEST_F(UpdateDownloadTest, ASignedProgramTakesOnlyPackagesOfItsOwnPublisher) {
  // Both signers come from the same trusted CA, so a valid chain alone cannot tell them apart; the
  // match has to depend on who signed.
  const test::ServerCertificate ours = ca_.IssueSigner("ours", "Brindle Publisher");
  const test::ServerCertificate sibling = ca_.IssueSigner("sibling", "Another Publisher");
  const auto program = [&](const std::string& name) {
    const fs::path path = dir_.path() / name;
    WriteText(path, "program bytes of " + name);
    return path;
  };
  const fs::path self = program("self.exe");
  ASSERT_TRUE(test::SignFile(self, ours));
  const fs::path signedByUs = program("ours.exe");
  ASSERT_TRUE(test::SignFile(signedByUs, ours));
  const fs::path unsignedPackage = program("unsigned.exe");
  const fs::path siblingPackage = program("sibling.exe");
  ASSERT_TRUE(test::SignFile(siblingPackage, sibling));
  const fs::path changed = program("changed.exe");
  ASSERT_TRUE(test::SignFile(changed, ours));
  std::string bytes = test::ReadFileBytes(changed);
  // Flips one bit after signing, so the file still carries a signature by the right publisher but
  // its content no longer matches it.
  bytes[3] ^= 1;
  WriteText(changed, bytes);

  const std::optional<SignerIdentity> signedSelf = ReadTrustedSigner(Windows(self));
  ASSERT_TRUE(signedSelf.has_value());
  EXPECT_FALSE(ReadTrustedSigner(Windows(unsignedPackage)).has_value());
  struct Case {
    const char* name;
    fs::path package;
    bool signedSelfTakesIt;
  } cases[] = {
      {"ours", signedByUs, true},
      {"unsigned", unsignedPackage, false},
      {"another leaf of the trusted CA", siblingPackage, false},
      {"one byte changed", changed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackageMatchesSigner(signedSelf, Windows(c.package)), c.signedSelfTakesIt);
    EXPECT_TRUE(PackageMatchesSigner(std::nullopt, Windows(c.package)));  // An unsigned self pins nothing.
  }
}

TEST_F(UpdateDownloadTest, APlantedWorkingFolderIsReplacedWithoutEnteringItsLinks) {
  const fs::path outside = dir_.path() / "outside";
  WriteText(outside / "keep.txt", "keep me");
  // Prepares a folder that somebody else could have left behind: a runnable file under the
  // updater's name, a link where this process would put its stage, and access for everyone.
  fs::create_directories(WorkFolder());
  WriteText(WorkFolder() / "Brindle-updater.exe", "#!/bin/sh\ntouch planted-ran\n", fs::perms::all);
  fs::create_directory_symlink(outside, WorkFolder() / ("stage-" + std::to_string(getpid())));
  fs::permissions(WorkFolder(), fs::perms::all);
  // As root the change of owner must succeed. Without root it may fail, and the test goes on with
  // a folder that is still the user's own but open to all.
  ASSERT_EQ(chown(WorkFolder().c_str(), 4321, 4321) == 0 || geteuid() != 0, true);

  std::string error;
  const std::u16string folder = GetUpdateTempDirectory(error);
  ASSERT_EQ(folder, Windows(WorkFolder())) << error;
  EXPECT_FALSE(fs::exists(WorkFolder() / "Brindle-updater.exe"));
  // symlink_status examines the link itself. A plain exists() follows it, and would report on the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(WorkFolder() / ("stage-" + std::to_string(getpid())))));
  EXPECT_EQ(test::ReadFileBytes(outside / "keep.txt"), "keep me");
  struct stat info {};
  ASSERT_EQ(stat(WorkFolder().c_str(), &info), 0);
  // Masks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and fails.
  EXPECT_EQ(info.st_mode & 077, 0u);
  // A second call keeps the folder it made.
  WriteText(WorkFolder() / "mine.txt", "ours");
  EXPECT_EQ(GetUpdateTempDirectory(error), folder);
  EXPECT_TRUE(fs::exists(WorkFolder() / "mine.txt"));

  // A link in place of the folder: the link goes, its target stays.
  fs::remove_all(WorkFolder());
  // The target already holds keep.txt, so if the link were followed during the cleanup, the last
  // check would notice the loss.
  fs::create_directory_symlink(outside, WorkFolder());
  EXPECT_EQ(GetUpdateTempDirectory(error), folder);
  EXPECT_FALSE(fs::is_symlink(WorkFolder()));
  EXPECT_EQ(test::ReadFileBytes(outside / "keep.txt"), "keep me");
}

}  // namespace
}  // namespace brindle
