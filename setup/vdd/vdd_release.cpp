/*
 * Picks the version, download URLs and digest of the driver archive. It begins with the built-in
 * release and gives it up only for a manifest entry that has both URLs and a digest, so the
 * manifest's URLs are not paired with the built-in digest. Each failure on the way returns the
 * built-in release instead of an error.
 */
#include "setup/vdd/vdd_release.h"

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/text.h"
#include "setup/update/http_download_client.h"
#include "setup/update/update_manifest.h"
#include "setup/update/update_version.h"

namespace brindle {
namespace {

constexpr char kDefaultVersion[] = "26.12.3";
constexpr char kArchiveName[] = "VirtualDisplayDriver-x64.Driver.Only.zip";
constexpr char16_t kDriverAgent[] = u"Brindle-VDD/1.0";
constexpr int kManifestTimeoutMs = 3000;  // The driver install must not wait long on a manifest.

}  // namespace

VddRelease DefaultVddRelease() {
  const std::string version = kDefaultVersion;
  // Both URLs carry the version as a folder: with 26.12.3 the mirror's path is
  // /drivers/vdd/26.12.3/ followed by the archive name.
  return VddRelease{version,
                    {std::string("https://") + BRINDLE_VDD_RELEASE_HOST + "/releases/download/" + version + "/" +
                         kArchiveName,
                     std::string("https://") + BRINDLE_VDD_MIRROR_HOST + "/drivers/vdd/" + version + "/" + kArchiveName},
                    ToLowerAscii(BRINDLE_VDD_SHA256)};
}

VddRelease ResolveVddRelease(const std::u16string& manifestUrl) {
  VddRelease release = DefaultVddRelease();
  std::string body, error;
  if (!HttpGetToMemory(manifestUrl.empty() ? DefaultUpdateManifestUrl() : manifestUrl, body, error, kDriverAgent,
                       nullptr, kManifestTimeoutMs, kManifestTimeoutMs)) {
    return release;
  }
  const JsonValue manifest = ParseJson(body);
  const JsonRef entry = GetJsonMember(GetJsonMember(manifest, "drivers"), "windows-x64-vdd");
  if (!IsJsonObject(entry)) return release;
  std::vector<std::string> urls;
  ReadJsonStringArray(GetJsonMember(entry, "urls"), urls);
  const std::string sha = ReadJsonStringMember(entry, "sha256", "");
  if (urls.empty() || !IsSha256Hex(sha)) return release;
  // A missing version alone does not reject the entry, and the built-in number stands in. The
  // digest is lowered because it is later compared as text.
  return VddRelease{ReadJsonStringMember(entry, "version", kDefaultVersion), std::move(urls), ToLowerAscii(sha)};
}

}  // namespace brindle
