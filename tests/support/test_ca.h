// A certificate authority of a test's own (openssl req/x509), and server certificates it signs
// for the names a test serves. Files land in the given folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brindle::test {

struct ServerCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

class TestCa {
 public:
  // Creates the CA's key and self-signed certificate in `folder`; ok() tells whether it worked.
  explicit TestCa(std::filesystem::path folder);
  bool ok() const { return ok_; }
  const std::filesystem::path& certPath() const { return cert_; }
  // A certificate for every name (DNS names, or "*.domain" wildcards) signed by this CA.
  ServerCertificate Issue(const std::string& stem, const std::vector<std::string>& names) const;
  // A code-signing certificate for the subject "/CN=<commonName>" signed by this CA.
  ServerCertificate IssueSigner(const std::string& stem, const std::string& commonName) const;
  // Copies the CA certificate into the machine model's trusted-roots folder.
  void TrustIn(const std::filesystem::path& machineRoot) const;

 private:
  std::filesystem::path folder_, cert_, key_;
  bool ok_ = false;
};

}  // namespace brindle::test
