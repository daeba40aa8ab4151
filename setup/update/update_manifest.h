// The update manifest: fetched from the update server and judged for this machine (which
// package, which version, whether it is newer than the running one, whether the user skipped it).
#pragma once

#include <string>
#include <vector>

namespace brindle {

struct UpdateInfo {
  std::string version;
  std::string notes;  // Localized when the manifest has the UI language.
  std::vector<std::string> urls;  // Mirrors, in the order to try.
  std::string sha256;  // 64 lowercase hexadecimal digits.
  bool isSetup = false;  // The installer package, else the portable archive.
};

struct UpdateCheckResult {
  bool ok = false;
  bool available = false;  // A newer version that was not skipped; implies ok.
  std::string currentVersion;
  std::string error;
  UpdateInfo info;  // Filled only when available.
};

// https://<the build's update host>/latest.json; the host defaults to a name under ".invalid", so
// a build that was not given one contacts nobody.
std::u16string DefaultUpdateManifestUrl();

bool FetchUpdateManifest(const std::u16string& url, std::string& body, std::string& error);

// Fetches the manifest (the default one when `manifestUrl` is empty) and judges it for the running
// program.
UpdateCheckResult CheckUpdateManifest(const std::string& uiLanguage, bool force, const std::string& skipped,
                                      const std::u16string& manifestUrl = {});

// Judges a fetched manifest for a program running `currentVersion`; `installedCopy` prefers the
// installer package. `force` (a manual check) ignores `skipped`. The result's currentVersion is
// set by the caller.
UpdateCheckResult JudgeUpdateManifest(const std::string& body, const std::string& uiLanguage, bool force,
                                      const std::string& skipped, const std::string& currentVersion,
                                      bool installedCopy);

}  // namespace brindle
