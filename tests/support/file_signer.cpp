#include "tests/support/file_signer.h"

#include <cstdlib>
#include <string>

#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool Run(const std::string& arguments) {
  const std::string command = Quote(SourceDir() / "scripts" / "sign-file") + " " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace

bool SignFile(const std::filesystem::path& file, const ServerCertificate& signer, const std::filesystem::path& carried) {
  std::string arguments = "--cert " + Quote(signer.cert) + " --key " + Quote(signer.key);
  if (!carried.empty()) arguments += " --chain " + Quote(carried);
  return Run(arguments + " " + Quote(file));
}

bool StripSignature(const std::filesystem::path& file) { return Run("--strip " + Quote(file)); }

}  // namespace brindle::test
