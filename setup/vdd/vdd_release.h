// Which release of the virtual display driver (the outside MttVDD driver) to install: the update
// manifest's "drivers" entry when it is complete, else the release built in.
#pragma once

#include <string>
#include <vector>

namespace brindle {

struct VddRelease {
  std::string version;
  std::vector<std::string> urls;  // Tried in order.
  std::string sha256;             // 64 lowercase hexadecimal digits.
};

// "26.12.3" from the build's release server and its mirror, with the build's digest of the archive.
VddRelease DefaultVddRelease();
// The manifest (the default one when `manifestUrl` is empty) may name another release; any
// failure, or an entry without a URL or a well-formed digest, keeps the default.
VddRelease ResolveVddRelease(const std::u16string& manifestUrl = {});

}  // namespace brindle
