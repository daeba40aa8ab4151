// WinVerifyTrust over appended signatures: each verdict against openssl cms -verify with the same
// roots, the signer read-back, and the state's lifetime.
#include "platform/wintrust/wintrust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "tests/rtc/command_output.h"
#include "tests/support/file_signer.h"
#include "tests/support/test_ca.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using test::ServerCertificate;

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::u16string WindowsPath(const fs::path& path) { return platform::WindowsPathFromLinux(path.string()); }

struct Verification {
  LONG result = 0;
  HANDLE state = nullptr;
  WINTRUST_FILE_INFO file{};
  WINTRUST_DATA data{};
};

// One call as the updater makes it: file choice, no UI, no revocation, state kept.
LONG Verify(const std::u16string& path, Verification& v, DWORD action = WTD_STATEACTION_VERIFY) {
  v.file = WINTRUST_FILE_INFO{sizeof(WINTRUST_FILE_INFO), path.c_str(), nullptr, nullptr};
  v.data = WINTRUST_DATA{};
  v.data.cbStruct = sizeof(WINTRUST_DATA);
  v.data.dwUIChoice = WTD_UI_NONE;
  v.data.fdwRevocationChecks = WTD_REVOKE_NONE;
  v.data.dwUnionChoice = WTD_CHOICE_FILE;
  v.data.pFile = &v.file;
  v.data.dwStateAction = action;
  v.data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID actionId = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  v.result = WinVerifyTrust(reinterpret_cast<HWND>(INVALID_HANDLE_VALUE), &actionId, &v.data);
  v.state = v.data.hWVTStateData;
  return v.result;
}

void Close(Verification& v) {
  v.data.dwStateAction = WTD_STATEACTION_CLOSE;
  GUID actionId = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_EQ(WinVerifyTrust(reinterpret_cast<HWND>(INVALID_HANDLE_VALUE), &actionId, &v.data), 0);
  EXPECT_EQ(v.data.hWVTStateData, nullptr);
}

LONG VerifyAndClose(const fs::path& path) {
  Verification v;
  const std::u16string windowsPath = WindowsPath(path);
  Verify(windowsPath, v);
  Close(v);
  return v.result;
}

class WinTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trusted_.ok());
    ASSERT_TRUE(stranger_.ok());
    trusted_.TrustIn(machine_.path());
    ours_ = trusted_.IssueSigner("ours", "Brindle Publisher");
    strangerLeaf_ = stranger_.IssueSigner("stranger-leaf", "Someone Else");
    content_ = std::string("\x7f" "ELF program bytes ") + std::string(70000, 'x') + "end";
  }

  fs::path Program(const std::string& name) {
    const fs::path path = dir_.path() / name;
    WriteBytes(path, content_);
    return path;
  }

  // What openssl says of the same file with the same root: the CMS is cut out of the file as
  // the trailer describes it.
  bool OpensslAccepts(const fs::path& signedFile) {
    const std::string bytes = test::ReadFileBytes(signedFile);
    if (bytes.size() < 16 || bytes.compare(bytes.size() - 8, 8, "BRSIGNED") != 0) return false;
    const auto* trailer = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 16);
    const std::size_t length = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::size_t>(trailer[3]) << 24;
    if (length > bytes.size() - 16) return false;
    const std::size_t signedBytes = bytes.size() - 16 - length;
    WriteBytes(dir_.path() / "oracle-content", bytes.substr(0, signedBytes));
    WriteBytes(dir_.path() / "oracle-signature.der", bytes.substr(signedBytes, length));
    const std::string output = CommandOutput(
        "openssl cms -verify -binary -purpose any -inform DER -in '" + (dir_.path() / "oracle-signature.der").string() +
        "' -content '" + (dir_.path() / "oracle-content").string() + "' -CAfile '" + trusted_.certPath().string() +
        "' -out /dev/null");
    return output.find("Verification successful") != std::string::npos;
  }

  test::ScopedMachineRoot machine_;
  test::ScopedTempDir dir_;
  test::TestCa trusted_{dir_.path() / "trusted-ca"};
  test::TestCa stranger_{dir_.path() / "stranger-ca"};
  ServerCertificate ours_, strangerLeaf_;
  std::string content_;
};

TEST_F(WinTrustTest, VerdictsMatchOpenssl) {
  struct Case {
    const char* name;
    LONG expected;
    bool opensslAccepts;
  };
  const fs::path unsigned_ = Program("unsigned.exe");

  const fs::path good = Program("good.exe");
  ASSERT_TRUE(test::SignFile(good, ours_));

  const fs::path changed = Program("changed.exe");
  ASSERT_TRUE(test::SignFile(changed, ours_));
  std::string bytes = test::ReadFileBytes(changed);
  bytes[100] ^= 0x01;
  WriteBytes(changed, bytes);

  // A leaf of an untrusted CA that carries its root: a chain to a root nobody trusts.
  const fs::path untrustedRoot = Program("untrusted-root.exe");
  ASSERT_TRUE(test::SignFile(untrustedRoot, strangerLeaf_, stranger_.certPath()));
  // The same leaf without its root: no chain at all.
  const fs::path noChain = Program("no-chain.exe");
  ASSERT_TRUE(test::SignFile(noChain, strangerLeaf_));

  const fs::path cutTrailer = Program("cut-trailer.exe");
  ASSERT_TRUE(test::SignFile(cutTrailer, ours_));
  bytes = test::ReadFileBytes(cutTrailer);
  WriteBytes(cutTrailer, bytes.substr(0, bytes.size() - 1));

  const fs::path garbledSignature = Program("garbled.exe");
  ASSERT_TRUE(test::SignFile(garbledSignature, ours_));
  bytes = test::ReadFileBytes(garbledSignature);
  bytes[content_.size() + 2] ^= 0x55;  // Inside the DER header of the CMS.
  WriteBytes(garbledSignature, bytes);

  const std::vector<std::pair<fs::path, Case>> cases = {
      {good, {"signed by a leaf of the trusted CA", 0, true}},
      {unsigned_, {"no signature", TRUST_E_NOSIGNATURE, false}},
      {changed, {"one byte changed", TRUST_E_BAD_DIGEST, false}},
      {untrustedRoot, {"untrusted root", CERT_E_UNTRUSTEDROOT, false}},
      {noChain, {"no chain", CERT_E_CHAINING, false}},
      {cutTrailer, {"cut trailer", TRUST_E_NOSIGNATURE, false}},
      {garbledSignature, {"garbled signature", TRUST_E_NOSIGNATURE, false}},
  };
  for (const auto& [path, c] : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyAndClose(path), c.expected);
    EXPECT_EQ(OpensslAccepts(path), c.opensslAccepts);
  }
}

TEST_F(WinTrustTest, SignerReadBackGivesTheChainFromLeafToRoot) {
  const fs::path good = Program("good.exe");
  ASSERT_TRUE(test::SignFile(good, ours_));
  Verification v;
  const std::u16string path = WindowsPath(good);
  ASSERT_EQ(Verify(path, v), 0);
  ASSERT_NE(v.state, nullptr);
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(v.state);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(WTHelperGetProvSignerFromChain(provider, 1, FALSE, 0), nullptr);
  EXPECT_EQ(WTHelperGetProvSignerFromChain(provider, 0, TRUE, 0), nullptr);
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  ASSERT_NE(signer, nullptr);
  ASSERT_EQ(signer->csCertChain, 2u);

  const auto der = [&](const fs::path& pem) {
    CommandOutput("openssl x509 -in '" + pem.string() + "' -outform DER -out '" + (dir_.path() / "x.der").string() + "'");
    return test::ReadFileBytes(dir_.path() / "x.der");
  };
  const CRYPT_PROVIDER_CERT& leaf = signer->pasCertChain[0];
  const CRYPT_PROVIDER_CERT& root = signer->pasCertChain[1];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf.pCert->pbCertEncoded), leaf.pCert->cbCertEncoded),
            der(ours_.cert));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root.pCert->pbCertEncoded), root.pCert->cbCertEncoded),
            der(trusted_.certPath()));
  EXPECT_FALSE(leaf.fSelfSigned);
  EXPECT_TRUE(root.fSelfSigned);
  EXPECT_TRUE(root.fTrustedRoot);
  // The leaf's issuer is the root's subject, both as DER names.
  const CERT_INFO* leafInfo = leaf.pCert->pCertInfo;
  const CERT_INFO* rootInfo = root.pCert->pCertInfo;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leafInfo->Issuer.pbData), leafInfo->Issuer.cbData),
            std::string(reinterpret_cast<const char*>(rootInfo->Subject.pbData), rootInfo->Subject.cbData));
  EXPECT_EQ(leafInfo->dwVersion, 2u);  // CERT_V3

  Close(v);
  EXPECT_EQ(WTHelperProvDataFromStateData(v.state), nullptr);  // The state went with CLOSE.
}

TEST_F(WinTrustTest, UnreadableSubjectsAndCallsAreRefused) {
  Verification v;
  EXPECT_EQ(Verify(WindowsPath(dir_.path() / "missing.exe"), v), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(v.state, nullptr);
  EXPECT_EQ(Verify(WindowsPath(Program("plain.exe")), v), TRUST_E_NOSIGNATURE);
  EXPECT_EQ(v.state, nullptr);  // Nothing read, nothing kept.

  GUID other = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  other.Data1 ^= 1;
  EXPECT_EQ(WinVerifyTrust(nullptr, &other, &v.data), TRUST_E_PROVIDER_UNKNOWN);
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, nullptr), E_INVALIDARG);
  v.data.dwStateAction = WTD_STATEACTION_VERIFY;
  v.data.dwUnionChoice = 2;  // WTD_CHOICE_CATALOG
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &v.data), TRUST_E_SUBJECT_FORM_UNKNOWN);
  EXPECT_EQ(WTHelperProvDataFromStateData(nullptr), nullptr);
}

TEST_F(WinTrustTest, SigningAgainReplacesTheSignatureAndStripRestoresTheBytes) {
  const fs::path file = Program("twice.exe");
  ASSERT_TRUE(test::SignFile(file, strangerLeaf_));
  ASSERT_TRUE(test::SignFile(file, ours_));
  EXPECT_EQ(VerifyAndClose(file), 0);
  ASSERT_TRUE(test::StripSignature(file));
  EXPECT_EQ(test::ReadFileBytes(file), content_);
  // No key, nothing signed: the script never falls back to a key of its own.
  test::ScopedVariable noCert("BRINDLE_SIGNING_CERT", std::nullopt);
  test::ScopedVariable noKey("BRINDLE_SIGNING_KEY", std::nullopt);
  const std::string script = (test::SourceDir() / "scripts" / "sign-file").string();
  EXPECT_NE(std::system(("'" + script + "' '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(test::ReadFileBytes(file), content_);
}

}  // namespace
}  // namespace brindle
