// Judging update manifests for this machine: which entry an installed or a portable copy takes,
// versions, skipped versions, incomplete entries, localized notes; and the fetch against the
// tests' HTTPS peer with the headers an update check sends.
#include "setup/update/update_manifest.h"

#include <gtest/gtest.h>

#include "foundation/path_identity.h"
#include "platform/advapi32/process_token.h"
#include "platform/windows.h"
#include "setup/update/installed_copy.h"
#include "tests/support/peer_https_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

// The two letter cases are mixed on purpose: the loop below expects an all-lowercase digest, so
// every available case also shows that judging lowers it. It must stay at exactly 64 hex digits,
// because the "63 digits" case makes its bad value by dropping one.
const std::string kDigest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// The parts are joined without any escaping. Version text must therefore already be valid inside a
// JSON string: " 2.0.0\\r\\n" reaches the parser as the escapes \r\n and becomes a real line break
// there. The urls argument goes in without quotes because it is a whole JSON array.
std::string Entry(const std::string& version, const std::string& urls = R"(["https://a.invalid/p.zip"])",
                  const std::string& sha = kDigest) {
  return R"({"version": ")" + version + R"(", "urls": )" + urls + R"(, "sha256": ")" + sha + R"("})";
}

TEST(JudgeUpdateManifestTest, ChoosesTheEntryAndJudgesItsVersion) {
  // The top-level 9.0.0 is higher than both entries and no case expects it, so a judge that
  // preferred it over an entry's own version would fail. The padded 2.0.0 must come out trimmed,
  // and the skipped version "2.0.0" must still match it. The empty "fr" note exists to force the
  // fallback to the plain notes.
  const std::string both = R"({"version": "9.0.0", "notes": "plain", "notesI18n": {"de": "Neu", "fr": ""},
      "platforms": {"windows-x64": )" + Entry(" 2.0.0\\r\\n") + R"(, "windows-x64-setup": )" + Entry("2.0.1") + "}}";
  const std::string setupOnly = R"({"platforms": {"windows-x64-setup": )" + Entry("2.0.1") + "}}";
  // Rows may stop early, since members left out are value-initialized. The "skipped version" row
  // thus expects an empty error: being skipped is a successful check with nothing to offer. The
  // "not newer" row has no digest and no urls yet is still ok, which fixes the order: the version
  // is compared before the entry is tested for completeness.
  struct Case {
    const char* name;
    std::string body;
    bool installed, force;
    std::string skipped, language;
    bool ok, available;
    std::string error, version, notes;
    bool isSetup;
  } cases[] = {
      {"installed copy takes the installer", both, true, false, "", "de", true, true, "", "2.0.1", "Neu", true},
      {"portable copy takes the archive", both, false, false, "", "en", true, true, "", "2.0.0", "plain", false},
      {"empty localized notes fall back", both, false, false, "", "fr", true, true, "", "2.0.0", "plain", false},
      {"portable copy accepts the installer", setupOnly, false, false, "", "", true, true, "", "2.0.1", "", true},
      {"skipped version", both, false, false, "2.0.0", "", true, false},
      {"skipped version, manual check", both, false, true, "2.0.0", "", true, true, "", "2.0.0", "plain", false},
      {"not newer", R"({"platforms": {"windows-x64": {"version": "1.0.0", "urls": []}}})", false, false, "", "", true,
       false},
      {"entry version from the top", R"({"version": "3.0.0", "platforms": {"windows-x64": )" +
                                         Entry("") + "}}",
       false, false, "", "", true, true, "", "3.0.0", "", false},
      {"63 digits", R"({"platforms": {"windows-x64": )" + Entry("2.0.0", R"(["u"])", kDigest.substr(1)) + "}}",
       false, false, "", "", false, false, "Manifest platform entry is incomplete"},
      {"only empty urls", R"({"platforms": {"windows-x64": )" + Entry("2.0.0", R"(["", 3])") + "}}", false, false, "",
       "", false, false, "Manifest platform entry is incomplete"},
      {"no entry, top version", R"({"version": "5.0.0", "platforms": {}})", false, false, "", "", true, false},
      {"no entry, no version", R"({"platforms": {"linux": {}}})", false, false, "", "", false, false,
       "Invalid update manifest"},
      {"no usable version", R"({"platforms": {"windows-x64": {"urls": ["u"]}}})", false, false, "", "", false, false,
       "Invalid update manifest"},
      {"no platforms", R"({"version": "2.0.0"})", false, false, "", "", false, false,
       "Manifest missing platforms section"},
      {"not an object", R"(["2.0.0"])", false, false, "", "", false, false, "Invalid update manifest"},
      {"cut document", both.substr(0, both.size() / 2), false, false, "", "", false, false,
       "Invalid update manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The current version is passed in as 1.0.0, so the outcomes don't depend on the version this
    // build carries.
    const UpdateCheckResult result = JudgeUpdateManifest(c.body, c.language, c.force, c.skipped, "1.0.0", c.installed);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.available, c.available);
    EXPECT_EQ(result.error, c.error);
    // This holds for the failing rows too, even when the body is not an object or is cut short.
    EXPECT_EQ(result.currentVersion, "1.0.0");
    // The remaining members of a row are only filled in where an update is expected, so without
    // this the empty defaults would be compared with the result.
    if (!c.available) continue;
    EXPECT_EQ(result.info.version, c.version);
    EXPECT_EQ(result.info.notes, c.notes);
    EXPECT_EQ(result.info.isSetup, c.isSetup);
    EXPECT_EQ(result.info.urls, std::vector<std::string>{"https://a.invalid/p.zip"});
    EXPECT_EQ(result.info.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  }
}

TEST(FetchUpdateManifestTest, AsksForJsonWithoutCachesAndDefaultsToAReservedHost) {
  EXPECT_EQ(DefaultUpdateManifestUrl().substr(0, 8), u"https://");
  EXPECT_NE(DefaultUpdateManifestUrl().find(u".invalid/latest.json"), std::u16string::npos);

  // The machine root has to exist before the CA is trusted, because TrustIn writes below its path.
  test::ScopedMachineRoot machine;
  test::ScopedTempDir temp;
  test::TestCa ca(temp.path() / "ca");
  ASSERT_TRUE(ca.ok());
  test::PeerHttpsServer server({.certificate = ca.Issue("localhost", {"localhost"}), .folder = temp.path() / "srv"});
  ASSERT_TRUE(server.ok());
  ca.TrustIn(machine.path());
  // The "*" host entry answers for whichever name is asked, and only /latest.json has a body.
  server.SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": "{}"}}}})");
  std::string body, error;
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/latest.json";
  // Copying char by char into UTF-16 is correct here because the URL is pure ASCII.
  ASSERT_TRUE(FetchUpdateManifest(std::u16string(url.begin(), url.end()), body, error)) << error;
  EXPECT_EQ(body, "{}");
  const auto requests = server.Requests();
  // This must be an ASSERT, as the header checks below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("user-agent"), "Brindle-Updater/1.0");
  EXPECT_EQ(requests[0].Header("accept"), "application/json");
  EXPECT_EQ(requests[0].Header("cache-control"), "no-cache");
}

// The size is in bytes and includes the terminating NUL, so an empty value is stored as 2 bytes. A
// failed ASSERT leaves only this helper; the calling test records the failure and carries on.
void SetInstallLocation(HKEY root, const char16_t* key, const std::u16string& value) {
  ASSERT_EQ(RegSetKeyValueW(root, key, u"InstallLocation", REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
}

constexpr char16_t kAppKey[] = u"Software\\Brindle";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindle";

TEST(IsInstalledCopyTest, TheRegisteredLocationOrAnUninstallerBesideTheProgramMakesTheInstalledCopy) {
  test::ScopedMachineRoot machine;
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  const std::u16string here = GetModuleDirectory();
  ASSERT_FALSE(here.empty());
  // With nothing registered yet the copy is not an installed one, and a missing value reads as an
  // empty string. The cases below rely on this starting point.
  EXPECT_FALSE(IsInstalledCopy());
  EXPECT_EQ(ReadInstallLocation(HKEY_LOCAL_MACHINE, kAppKey), u"");

  struct Case {
    const char* name;
    HKEY root;
    const char16_t* key;
    std::u16string value;
    bool installed;
  } cases[] = {
      {"another folder in HKLM", HKEY_LOCAL_MACHINE, kAppKey, u"C:\\Program Files\\Brindle", false},
      {"this folder in HKLM, another case and a trailing separator", HKEY_LOCAL_MACHINE, kAppKey,
       here + u"\\", true},
      {"this folder in HKCU's uninstall entry", HKEY_CURRENT_USER, kUninstallKey, here, true},
      {"an empty value", HKEY_CURRENT_USER, kAppKey, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of the three places the table writes to is cleared first. Otherwise the folder left in
    // HKCU's uninstall entry by the third case would make the "empty value" case look installed.
    // The results are ignored because a value may not exist yet.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppKey, u"InstallLocation");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kAppKey, u"InstallLocation");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kUninstallKey, u"InstallLocation");
    SetInstallLocation(c.root, c.key, c.value);
    EXPECT_EQ(IsInstalledCopy(), c.installed);
  }
  // Trailing NULs stored with the value are not part of it.
  const std::u16string padded(u"C:\\Apps\\Brindle\0\0", 17);
  // The 17 characters are 15 of path and 2 NULs, stored as 34 bytes. SetInstallLocation is not
  // used here since it would add one more terminator to the count.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppKey, u"InstallLocation", REG_SZ, padded.c_str(),
                            static_cast<DWORD>(padded.size() * sizeof(char16_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadInstallLocation(HKEY_LOCAL_MACHINE, kAppKey), u"C:\\Apps\\Brindle");
}

TEST(CheckUpdateManifestTest, FetchesAndJudgesForThisCopy) {
  test::ScopedMachineRoot machine;
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  test::ScopedTempDir temp;
  test::TestCa ca(temp.path() / "ca");
  ASSERT_TRUE(ca.ok());
  test::PeerHttpsServer server({.certificate = ca.Issue("localhost", {"localhost"}), .folder = temp.path() / "srv"});
  ASSERT_TRUE(server.ok());
  ca.TrustIn(machine.path());
  const std::string both = R"({"platforms": {"windows-x64": )" + Entry("2.0.0") + R"(, "windows-x64-setup": )" +
                           Entry("2.0.1") + "}}";
  std::string escaped;
  // The manifest travels as a string inside the JSON plan, so its quotes need a backslash.
  // Escaping only quotes is enough because this text has no backslashes or control characters.
  for (char c : both) escaped += (c == '"' ? std::string("\\\"") : std::string(1, c));
  server.SetPlan(R"({"hosts": {"*": {"/latest.json": {"body": ")" + escaped + R"("}}}})");
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/latest.json";
  const std::u16string wideUrl(url.begin(), url.end());

  // Nothing is registered in the fresh machine root, so the copy counts as portable and takes the
  // archive entry.
  UpdateCheckResult portable = CheckUpdateManifest("en", false, "", wideUrl);
  EXPECT_TRUE(portable.available) << portable.error;
  EXPECT_EQ(portable.info.version, "2.0.0");
  EXPECT_FALSE(portable.info.isSetup);
  // The real version of the program is used here, so the test asks only that there is one.
  EXPECT_FALSE(portable.currentVersion.empty());

  // Registering this folder is the only change between the two checks; the same URL now gives the
  // installer entry.
  SetInstallLocation(HKEY_LOCAL_MACHINE, kAppKey, GetModuleDirectory());
  UpdateCheckResult installed = CheckUpdateManifest("en", false, "", wideUrl);
  EXPECT_TRUE(installed.available) << installed.error;
  EXPECT_EQ(installed.info.version, "2.0.1");
  EXPECT_TRUE(installed.info.isSetup);

  // The plan has no such path, so the server answers 404 and the status becomes the error text.
  const std::string missing = "https://localhost:" + std::to_string(server.port()) + "/nothing.json";
  UpdateCheckResult failed = CheckUpdateManifest("en", false, "", std::u16string(missing.begin(), missing.end()));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "HTTP 404");
}

}  // namespace
}  // namespace brindle
