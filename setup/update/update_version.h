// Versions and digests as update manifests write them: "v2.1.0-rc1+build" style versions,
// their order (a release beats its pre-release), the 64-digit SHA-256 text and mirror lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.h"

namespace brindle {

struct SemVer {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
  std::string preRelease;  // Empty for a release.
  bool valid = false;
};

// Two or three numbers are a version ("2.1" is 2.1.0); a number beyond 32 bits is not.
SemVer ParseSemVer(std::string_view text);
// True when both parse and `candidate` is newer; pre-releases compare byte-wise.
bool IsVersionNewer(std::string_view candidate, std::string_view current);
bool IsSha256Hex(std::string_view text);
// Appends every non-empty string element of an array; nothing for any other value.
void ReadJsonStringArray(JsonRef value, std::vector<std::string>& out);
// The manifest's member for this machine's portable package.
std::string GetPlatformKey();

}  // namespace brindle
