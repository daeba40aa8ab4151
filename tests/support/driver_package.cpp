#include "tests/support/driver_package.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/file_signer.h"

namespace brindle::test {

namespace fs = std::filesystem;

namespace {

std::string Sha256Of(const fs::path& file) {
  std::string digest;
  if (FILE* pipe = popen(("sha256sum '" + file.string() + "'").c_str(), "r")) {
    char buffer[65] = {};
    if (std::fread(buffer, 1, 64, pipe) == 64) digest.assign(buffer, 64);
    pclose(pipe);
  }
  return digest;
}

}  // namespace

DriverPackage MakeDriverPackage(const fs::path& folder, const std::string& name, const ServerCertificate& signer,
                                const std::vector<std::string>& files, bool sign) {
  DriverPackage package;
  package.tree = folder / (name + "-tree");
  for (const std::string& file : files) {
    fs::create_directories((package.tree / file).parent_path());
    std::ofstream(package.tree / file) << "driver file " << file << "\n";
    const std::string extension = fs::path(file).extension().string();
    if (sign && (extension == ".dll" || extension == ".cat")) {
      EXPECT_TRUE(SignFile(package.tree / file, signer)) << file;
    }
  }
  package.zip = folder / (name + ".zip");
  fs::remove(package.zip);
  EXPECT_EQ(std::system(("cd '" + package.tree.string() + "' && zip -qr '" + package.zip.string() + "' . >/dev/null").c_str()),
            0);
  package.sha256 = Sha256Of(package.zip);
  return package;
}

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

std::string DriverManifestMember(const std::vector<std::string>& urls, const std::string& sha256,
                                 const std::string& version) {
  std::string list;
  for (const std::string& url : urls) list += (list.empty() ? "" : ", ") + JsonQuoted(url);
  return R"({"windows-x64-vdd": {"version": )" + JsonQuoted(version) + R"(, "urls": [)" + list + R"(], "sha256": ")" +
         sha256 + "\"}}";
}

}  // namespace brindle::test
