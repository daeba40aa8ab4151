// Choosing, fetching and proving the display driver's package against the tests' HTTPS peer: the
// manifest rows, the digest, the layout of the archive, the signatures, the staging names.
#include "setup/vdd/vdd_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/path_mapping.h"
#include "setup/update/file_sha256.h"
#include "setup/vdd/vdd_release.h"
#include "tests/support/driver_package.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// Runs manifest resolution and driver staging against a local HTTPS server, with certificates and
// archives made for each test. Data takes one path: Archive builds a zip, Sha hashes it, Serve
// publishes the manifest and the zip, and the code under test gets ManifestUrl. So an archive must
// exist before its digest goes into the manifest, and the server must be up before a URL is built,
// since the URL carries its port. What gets staged lands below tmp_, because TMPDIR points there
// for the length of a test.
std::u16string Windows(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

class VddStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a half-built
    // peer.
    ASSERT_TRUE(ca_.ok());
    // One CA issues both the driver's signer and the server's certificate; it is trusted in the
    // machine root before anything is fetched or checked.
    ca_.TrustIn(machine_.path());
    signer_ = ca_.IssueSigner("driver", "Driver Publisher");
    server_ = std::make_unique<test::PeerHttpsServer>(
        test::PeerHttpsServer::Options{.certificate = ca_.Issue("localhost", {"localhost"}), .folder = dir_.path() / "srv"});
    ASSERT_TRUE(server_->ok());
    // TMPDIR already names this folder, but setting the variable does not create it.
    fs::create_directories(tmp_);
  }

  std::string Url(const std::string& path) const {
    return "https://localhost:" + std::to_string(server_->port()) + path;
  }
  std::u16string ManifestUrl() const {
    const std::string url = Url("/latest.json");
    // Widening char by char is enough because the URL is pure ASCII.
    return std::u16string(url.begin(), url.end());
  }
  // A driver archive with the files at the given paths; signed unless told otherwise.
  fs::path Archive(const std::string& name, const std::vector<std::string>& files, bool sign = true) {
    return test::MakeDriverPackage(dir_.path(), name, signer_, files, sign).zip;
  }
  std::string Sha(const fs::path& file) const { return ComputeFileSha256Hex(Windows(file)); }
  // The manifest's driver entry and the files the server hands out.
  void Serve(const std::string& entry, const std::vector<std::pair<std::string, fs::path>>& files) {
    // The entry goes in as raw JSON, so a case can pass a string or a broken object. The finished
    // manifest is then quoted, because the server's plan holds a body as a JSON string.
    std::string routes = R"("/latest.json": {"body": )" + test::JsonQuoted(R"({"drivers": {"windows-x64-vdd": )" + entry + "}}") + "}";
    // Paths are inserted unescaped, so they must hold no quote or backslash.
    for (const auto& [path, file] : files) routes += ", \"" + path + "\": {\"file\": \"" + file.string() + "\"}";
    server_->SetPlan(R"({"hosts": {"*": {)" + routes + "}}}");
  }
  // The process id ends the folder's name: prefix "stage-" in process 4321 gives
  // BrindleVDD/stage-4321.
  fs::path Staging(const std::string& prefix) const {
    return tmp_ / "BrindleVDD" / (prefix + std::to_string(getpid()));
  }

  test::ScopedMachineRoot machine_;
  // The order of these members matters: tmp_ and ca_ are built from dir_, and tmpdir_ from tmp_.
  // Destruction runs in reverse, so the server goes before the folder it serves from.
  test::ScopedTempDir dir_;
  fs::path tmp_ = dir_.path() / "tmp";
  test::ScopedVariable tmpdir_{"TMPDIR", tmp_.string()};
  test::TestCa ca_{dir_.path() / "ca"};
  test::ServerCertificate signer_;
  std::unique_ptr<test::PeerHttpsServer> server_;
};

TEST_F(VddStageTest, ManifestRows) {
  // Upper case on purpose: the resolved digest is expected in lower case further down.
  const std::string digest(64, 'A');
  // A missing version alone falls back to 26.12.3 and keeps the entry's URLs. A digest of 63
  // digits or a list without a usable URL discards the entry's URLs for the default ones. In the
  // first row the empty string and the number 5 are dropped from the list and the one real URL
  // remains.
  struct Case {
    const char* name;
    std::string entry;
    std::string version;
    std::vector<std::string> urls;
  } cases[] = {
      {"complete", R"({"version": "27.1.0", "urls": ["https://a.invalid/d.zip", "", 5], "sha256": ")" + digest + "\"}",
       "27.1.0", {"https://a.invalid/d.zip"}},
      {"no version", R"({"urls": ["https://a.invalid/d.zip"], "sha256": ")" + digest + "\"}", "26.12.3",
       {"https://a.invalid/d.zip"}},
      {"63 digits", R"({"urls": ["https://a.invalid/d.zip"], "sha256": ")" + digest.substr(1) + "\"}", "26.12.3",
       DefaultVddRelease().urls},
      {"no URL", R"({"urls": [""], "sha256": ")" + digest + "\"}", "26.12.3", DefaultVddRelease().urls},
      {"not an object", R"("nothing")", "26.12.3", DefaultVddRelease().urls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.entry, {});
    const VddRelease release = ResolveVddRelease(ManifestUrl());
    EXPECT_EQ(release.version, c.version);
    EXPECT_EQ(release.urls, c.urls);
  }
  Serve(cases[0].entry, {});
  EXPECT_EQ(ResolveVddRelease(ManifestUrl()).sha256, std::string(64, 'a'));
  // The default: two URLs on the build's servers, under reserved names unless configured.
  EXPECT_EQ(DefaultVddRelease().urls.size(), 2u);
  EXPECT_NE(DefaultVddRelease().urls[1].find("/drivers/vdd/26.12.3/VirtualDisplayDriver-x64.Driver.Only.zip"),
            std::string::npos);
  // A manifest that cannot be fetched gives the default release, not an error.
  EXPECT_EQ(ResolveVddRelease(u"https://localhost:1/latest.json").urls, DefaultVddRelease().urls);
}

TEST_F(VddStageTest, ASignedArchiveWithItsFilesInASubfolderIsStaged) {
  // The driver's files sit one level down and the readme at the root, so infFolder must follow the
  // INF and differ from stagingFolder.
  const fs::path zip = Archive("good", {"x64/MttVDD.inf", "x64/MttVDD.dll", "x64/MttVDD.cat", "readme.txt"});
  // The first URL has no route, so staging succeeds only by going on to the second.
  Serve(R"({"version": "27.1.0", "urls": [")" + Url("/missing.zip") + "\", \"" + Url("/good.zip") +
            R"("], "sha256": ")" + Sha(zip) + "\"}",
        {{"/good.zip", zip}});
  std::vector<std::string> phases;
  const VddStageResult result =
      DownloadAndStageVdd(u"stage-", [&](const std::string& phase) { phases.push_back(phase); }, ManifestUrl());
  ASSERT_TRUE(result.staged) << result.error;
  EXPECT_EQ(result.stagingFolder, Windows(Staging("stage-")));
  EXPECT_EQ(result.infFolder, Windows(Staging("stage-") / "x64"));
  // Each phase is reported once, although two URLs were tried.
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying"}));
  EXPECT_TRUE(fs::exists(tmp_ / "BrindleVDD" / "VirtualDisplayDriver-27.1.0.zip"));  // the archive stays
}

TEST_F(VddStageTest, RefusalsDeleteWhatTheyRejected) {
  const fs::path good = Archive("good", {"MttVDD.inf", "MttVDD.dll", "MttVDD.cat"});
  const fs::path apart = Archive("apart", {"a/MttVDD.inf", "b/MttVDD.dll", "b/MttVDD.cat"});
  const fs::path unsignedDll = Archive("unsigned", {"MttVDD.inf", "MttVDD.dll", "MttVDD.cat"}, false);
  const fs::path broken = dir_.path() / "broken.zip";
  // Its digest is served correctly, so this file passes the hash check and fails at extraction.
  std::ofstream(broken) << "PK not an archive";
  struct Case {
    const char* name;
    fs::path served;
    std::string sha;
    std::string error;
    // Archive downloads expected. The second URL offers a good package in each case, so 1 proves
    // that a rejected archive ends the attempt instead of moving on to the next URL.
    std::size_t requests;
  } cases[] = {
      {"wrong digest, the second URL never asked", good, std::string(64, 'b'), "Driver SHA-256 verification failed.", 1},
      {"INF apart from DLL and catalog", apart, Sha(apart), "Driver package is missing required MttVDD files.", 1},
      {"unsigned DLL", unsignedDll, Sha(unsignedDll), "Virtual Display Driver Authenticode signature check failed.", 1},
      {"not an archive", broken, Sha(broken), "Failed to extract Virtual Display Driver archive.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inside the raw string the doubled backslashes are JSON escapes; the version arrives as
    // ..\..\x.
    Serve(R"({"version": "..\\..\\x", "urls": [")" + Url("/a.zip") + "\", \"" + Url("/b.zip") + R"("], "sha256": ")" +
              c.sha + "\"}",
          {{"/a.zip", c.served}, {"/b.zip", good}});
    // Without this the requests of earlier cases would be counted too.
    server_->ClearLog();
    // The phase callback may be null.
    const VddStageResult result = DownloadAndStageVdd(u"stage-silent-", nullptr, ManifestUrl());
    EXPECT_FALSE(result.staged);
    EXPECT_EQ(result.error, c.error);
    std::size_t downloads = 0;
    // Adds 1 for each request other than the manifest's own.
    for (const auto& request : server_->Requests()) downloads += request.path != "/latest.json";
    EXPECT_EQ(downloads, c.requests);
    EXPECT_FALSE(fs::exists(Staging("stage-silent-")));
    // The manifest's version names a file inside the folder, never a path out of it.
    EXPECT_FALSE(fs::exists(tmp_ / "x.zip"));
    EXPECT_FALSE(fs::exists(dir_.path() / "x.zip"));
  }
  // Each backslash became an underscore. The last case's archive matched its digest, so it stays
  // even though extraction failed and the staging folder is gone.
  EXPECT_TRUE(fs::exists(tmp_ / "BrindleVDD" / "VirtualDisplayDriver-.._.._x.zip"));
}

}  // namespace
}  // namespace brindle
