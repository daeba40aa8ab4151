/*
 * Checks a file's Authenticode signature through WinVerifyTrust and, on request, reads who signed
 * it. VerifyOnce makes a single verification, Verify decides whether a second one follows, and the
 * public functions turn the result into a yes or no or an identity. The package check compares an
 * identity supplied by the caller with the one read from the package.
 */
#include "setup/update/authenticode.h"

#include "platform/windows.h"
#include "platform/wintrust/wintrust.h"

namespace brindle {
namespace {

std::string BlobText(const BYTE* data, DWORD size) {
  return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

// One WinVerifyTrust round, file choice, no UI or revocation; the state is read, then closed.
LONG VerifyOnce(const std::u16string& path, DWORD providerFlags, std::optional<SignerIdentity>* signer) {
  WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), path.c_str(), nullptr, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // VERIFY leaves its state open in hWVTStateData, from which the signer is read. The CLOSE call
  // below has to come after that reading and also runs when verification failed.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = providerFlags;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND noWindow = reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG result = WinVerifyTrust(noWindow, &action, &data);
  if (result == 0 && signer != nullptr && data.hWVTStateData != nullptr) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* first = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (first != nullptr && first->csCertChain > 0) {
      // The chain runs from the signer's certificate at index 0 to the root at the end; with one
      // element both are the same. The fields are copied into strings, because the certificates
      // belong to the state closed below.
      const CERT_CONTEXT* leaf = first->pasCertChain[0].pCert;
      const CERT_CONTEXT* root = first->pasCertChain[first->csCertChain - 1].pCert;
      *signer = SignerIdentity{BlobText(leaf->pCertInfo->Subject.pbData, leaf->pCertInfo->Subject.cbData),
                               BlobText(root->pbCertEncoded, root->cbCertEncoded)};
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noWindow, &action, &data);
  return result;
}

// Cached URLs only first; a chain that did not end in a trusted root is tried once more with
// retrieval allowed.
LONG Verify(const std::u16string& path, std::optional<SignerIdentity>* signer) {
  LONG result = VerifyOnce(path, WTD_CACHE_ONLY_URL_RETRIEVAL, signer);
  // Any other result, such as a missing signature, is final and costs no second round.
  if (result == CERT_E_UNTRUSTEDROOT || result == CERT_E_CHAINING) result = VerifyOnce(path, 0, signer);
  return result;
}

}  // namespace

bool VerifyAuthenticode(const std::u16string& path) { return Verify(path, nullptr) == 0; }

std::optional<SignerIdentity> ReadTrustedSigner(const std::u16string& path) {
  std::optional<SignerIdentity> signer;
  if (Verify(path, &signer) != 0) return std::nullopt;
  return signer;
}

bool PackageMatchesSigner(const std::optional<SignerIdentity>& self, const std::u16string& package) {
  if (!self) return true;
  const std::optional<SignerIdentity> other = ReadTrustedSigner(package);
  // The subject and the whole root certificate must match byte for byte, so the same name under
  // another root is refused. The signer's own certificate is not compared: a renewed one with the
  // same subject and root still matches.
  return other && other->leafSubject == self->leafSubject && other->rootCertificate == self->rootCertificate;
}

}  // namespace brindle
