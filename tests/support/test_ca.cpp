/*
 * Drives the openssl command line to make a short-lived test authority and certificates signed by
 * it. The constructor creates the authority's key and certificate, which Issue and IssueSigner
 * then use, so ok() should be checked first. Paths go into shell commands unquoted and must hold
 * no spaces.
 */
#include "tests/support/test_ca.h"

#include <cstdlib>
#include <fstream>

namespace brindle::test {
namespace {

bool Quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

// cert_ and key_ are built from folder_, which is declared before them and so already set; the
// parameter has been moved from by then.
TestCa::TestCa(std::filesystem::path folder)
    : folder_(std::move(folder)), cert_(folder_ / "ca.pem"), key_(folder_ / "ca.key") {
  std::filesystem::create_directories(folder_);
  // -nodes leaves the key unencrypted, so that openssl never stops to ask for a passphrase.
  ok_ = Quiet("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=BrindleTestCA"
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
              key_.string() + " -out " + cert_.string());
}

ServerCertificate TestCa::Issue(const std::string& stem, const std::vector<std::string>& names) const {
  ServerCertificate result{folder_ / (stem + ".pem"), folder_ / (stem + ".key")};
  const auto request = folder_ / (stem + ".csr");
  const auto extensions = folder_ / (stem + ".ext");
  std::string san = "subjectAltName=";
  // Names "a.test" and "*.b.test" give "subjectAltName=DNS:a.test,DNS:*.b.test".
  for (std::size_t i = 0; i < names.size(); ++i) san += (i ? ",DNS:" : "DNS:") + names[i];
  std::ofstream(extensions) << san << "\nextendedKeyUsage=serverAuth\n";
  // The first name is also the subject, so the list must not be empty.
  Quiet("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" + names.front() + " -keyout " +
        result.key.string() + " -out " + request.string());
  // The extensions are supplied at signing, from the file written above. -CAcreateserial creates
  // the authority's serial number file if there is none yet.
  Quiet("openssl x509 -req -in " + request.string() + " -CA " + cert_.string() + " -CAkey " + key_.string() +
        " -CAcreateserial -days 2 -extfile " + extensions.string() + " -out " + result.cert.string());
  return result;
}

ServerCertificate TestCa::IssueSigner(const std::string& stem, const std::string& commonName) const {
  ServerCertificate result{folder_ / (stem + ".pem"), folder_ / (stem + ".key")};
  const auto request = folder_ / (stem + ".csr");
  const auto extensions = folder_ / (stem + ".ext");
  std::ofstream(extensions) << "keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n";
  // The quotes let the common name contain spaces; it must not contain a single quote.
  Quiet("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + commonName + "' -keyout " +
        result.key.string() + " -out " + request.string());
  Quiet("openssl x509 -req -in " + request.string() + " -CA " + cert_.string() + " -CAkey " + key_.string() +
        " -CAcreateserial -days 2 -extfile " + extensions.string() + " -out " + result.cert.string());
  return result;
}

void TestCa::TrustIn(const std::filesystem::path& machineRoot) const {
  std::filesystem::create_directories(machineRoot / "trusted-roots");
  // Overwriting lets the same machine folder be used again with a new authority.
  std::filesystem::copy_file(cert_, machineRoot / "trusted-roots" / "test-ca.pem",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace brindle::test
