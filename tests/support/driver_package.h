// The virtual display driver's package as its release ships it, for the tests of its download
// and installation: the driver's files (the DLL and the catalog signed, unless told otherwise)
// zipped, with the digest the update manifest names it by.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_ca.h"

namespace brindle::test {

struct DriverPackage {
  std::filesystem::path tree;  // the unpacked files
  std::filesystem::path zip;
  std::string sha256;          // of the zip, lower-case hexadecimal
};

// In `folder`/<name>-tree and `folder`/<name>.zip. `files` are paths inside the archive; each
// holds a line naming it, and each ".dll" and ".cat" is signed with `signer` when `sign` is set.
DriverPackage MakeDriverPackage(const std::filesystem::path& folder, const std::string& name,
                                const ServerCertificate& signer,
                                const std::vector<std::string>& files = {"MttVDD.inf", "MttVDD.dll", "MttVDD.cat"},
                                bool sign = true);

// The text as a JSON string literal.
std::string JsonQuoted(const std::string& text);
// The update manifest's "drivers" member naming this release: {"windows-x64-vdd": {...}}.
std::string DriverManifestMember(const std::vector<std::string>& urls, const std::string& sha256,
                                 const std::string& version = "27.1.0");

}  // namespace brindle::test
