// Signs files for tests with scripts/sign-file, as a release build would.
#pragma once

#include <filesystem>

#include "tests/support/test_ca.h"

namespace brindle::test {

// Signs `file` in place with the certificate and key; `carried` names extra certificates the
// signature carries (an intermediate or a root). False when the script failed.
bool SignFile(const std::filesystem::path& file, const ServerCertificate& signer,
              const std::filesystem::path& carried = {});
// Drops an appended signature; the file's own bytes stay.
bool StripSignature(const std::filesystem::path& file);

}  // namespace brindle::test
