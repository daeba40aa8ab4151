/*
 * Finds out whether the update server offers something to install. CheckUpdateManifest fetches the
 * JSON text and hands it, with the running version and the kind of copy, to JudgeUpdateManifest,
 * which needs no network itself. Judging picks one package entry, settles its version, compares
 * it, honours a skipped version, and only then demands mirrors and a digest. Errors come back with
 * ok false; having nothing to install is ok true with available false.
 */
#include "setup/update/update_manifest.h"

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/file_version.h"
#include "foundation/text.h"
#include "setup/update/http_download_client.h"
#include "setup/update/installed_copy.h"
#include "setup/update/update_version.h"

namespace brindle {
namespace {

constexpr char16_t kUpdaterAgent[] = u"Brindle-Updater/1.0";
constexpr char16_t kManifestHeaders[] = u"Accept: application/json\r\nCache-Control: no-cache\r\n";
constexpr int kManifestConnectTimeoutMs = 10000;
constexpr int kManifestReceiveTimeoutMs = 15000;

UpdateCheckResult Failed(const std::string& currentVersion, const char* error) {
  UpdateCheckResult result;
  result.currentVersion = currentVersion;
  result.error = error;
  return result;
}

std::string LocalizedNotes(JsonRef root, const std::string& uiLanguage) {
  std::string notes;
  const JsonRef byLanguage = GetJsonMember(root, "notesI18n");
  if (IsJsonObject(byLanguage)) notes = ReadJsonString(GetJsonMemberByView(byLanguage, uiLanguage), "");
  // Reached when there are no notes by language, or when the text for this language is missing or
  // empty.
  if (notes.empty()) notes = ReadJsonStringMember(root, "notes", "");
  return notes;
}

}  // namespace

std::u16string DefaultUpdateManifestUrl() {
  const std::string host = BRINDLE_UPDATE_HOST;
  // Widens the host byte by byte, which is correct only for an ASCII name.
  return u"https://" + std::u16string(host.begin(), host.end()) + u"/latest.json";
}

bool FetchUpdateManifest(const std::u16string& url, std::string& body, std::string& error) {
  return HttpGetToMemory(url, body, error, kUpdaterAgent, kManifestHeaders, kManifestConnectTimeoutMs,
                         kManifestReceiveTimeoutMs);
}

UpdateCheckResult CheckUpdateManifest(const std::string& uiLanguage, bool force, const std::string& skipped,
                                      const std::u16string& manifestUrl) {
  const std::string currentVersion = GetFileVersionString();
  std::string body;
  std::string error;
  if (!FetchUpdateManifest(manifestUrl.empty() ? DefaultUpdateManifestUrl() : manifestUrl, body, error)) {
    return Failed(currentVersion, error.c_str());
  }
  return JudgeUpdateManifest(body, uiLanguage, force, skipped, currentVersion, IsInstalledCopy());
}

UpdateCheckResult JudgeUpdateManifest(const std::string& body, const std::string& uiLanguage, bool force,
                                      const std::string& skipped, const std::string& currentVersion,
                                      bool installedCopy) {
  const JsonValue manifest = ParseJson(body);
  if (!IsJsonObject(manifest)) return Failed(currentVersion, "Invalid update manifest");
  const JsonRef platforms = GetJsonMember(manifest, "platforms");
  if (!IsJsonObject(platforms)) return Failed(currentVersion, "Manifest missing platforms section");
  const std::string topVersion = TrimWhitespace(ReadJsonStringMember(manifest, "version", ""));

  const std::string portableKey = GetPlatformKey();
  const JsonRef portable = GetJsonMemberByView(platforms, portableKey);
  const JsonRef installer = GetJsonMemberByView(platforms, portableKey + "-setup");
  JsonRef entry;
  bool isSetup = false;
  // With both "windows-x64" and "windows-x64-setup" listed, an installed copy takes the second and
  // a portable copy the first. An installed copy falls back to the portable entry when no
  // installer is listed.
  if (installedCopy && IsJsonObject(installer)) {
    entry = installer;
    isSetup = true;
  } else if (IsJsonObject(portable)) {
    entry = portable;
  } else if (IsJsonObject(installer)) {
    entry = installer;  // A portable copy also accepts the installer.
    isSetup = true;
  } else {
    // A manifest without a package for this machine is a valid answer, provided its top-level
    // version shows that it is a real manifest.
    if (topVersion.empty()) return Failed(currentVersion, "Invalid update manifest");
    UpdateCheckResult nothing;
    nothing.ok = true;
    nothing.currentVersion = currentVersion;
    return nothing;
  }

  std::string version = TrimWhitespace(ReadJsonStringMember(entry, "version", ""));
  // The entry's own version wins, so one platform's package can be at a different version from the
  // rest.
  if (version.empty()) version = topVersion;
  if (version.empty()) return Failed(currentVersion, "Invalid update manifest");
  UpdateCheckResult result;
  result.ok = true;
  result.currentVersion = currentVersion;
  // Equal, older and unparsable versions end here, so an incomplete entry is an error only when it
  // would otherwise be offered.
  if (!IsVersionNewer(version, currentVersion)) return result;
  // Skipping goes by exact text: a skipped "2.1.0" hides neither "2.1.1" nor "v2.1.0".
  if (!force && !skipped.empty() && version == skipped) return result;

  std::vector<std::string> urls;
  ReadJsonStringArray(GetJsonMember(entry, "urls"), urls);
  const std::string sha = ReadJsonStringMember(entry, "sha256", "");
  if (urls.empty() || !IsSha256Hex(sha)) return Failed(currentVersion, "Manifest platform entry is incomplete");
  result.available = true;
  // The digest check accepts both letter cases, so the digits are lowered here to keep the form
  // UpdateInfo promises.
  result.info = {version, LocalizedNotes(manifest, uiLanguage), std::move(urls), ToLowerAscii(sha), isSetup};
  return result;
}

}  // namespace brindle
