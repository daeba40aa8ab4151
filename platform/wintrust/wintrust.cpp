#include "platform/wintrust/wintrust.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/wintrust/appended_signature.h"

namespace {

using brindle::platform::KernelObject;
using brindle::platform::ObjectType;
namespace wintrust = brindle::platform::wintrust;

constexpr std::int64_t kFiletimeUnixEpoch = 116444736000000000LL;  // 1601 to 1970 in 100 ns.

FILETIME FiletimeFromUnix(std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>(seconds * 10000000LL + kFiletimeUnixEpoch);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

CRYPTOAPI_BLOB Blob(std::vector<std::uint8_t>& bytes) {
  return CRYPTOAPI_BLOB{static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// What WTD_STATEACTION_VERIFY keeps until WTD_STATEACTION_CLOSE: the provider data and every
// structure it points to.
class TrustState : public KernelObject {
 public:
  TrustState(wintrust::SignatureVerdict verdict, WINTRUST_DATA* data)
      : KernelObject(ObjectType::kOther), verdict_(std::move(verdict)) {
    const std::size_t count = verdict_.chain.size();
    infos_.resize(count);
    contexts_.resize(count);
    oids_.resize(count);
    certs_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      wintrust::ChainCertificate& source = verdict_.chain[i];
      oids_[i] = source.signatureAlgorithmOid;
      infos_[i] = CERT_INFO{.dwVersion = source.version,
                            .SerialNumber = Blob(source.serialLittleEndian),
                            .SignatureAlgorithm = {oids_[i].data(), {0, nullptr}},
                            .Issuer = Blob(source.issuerDer),
                            .NotBefore = FiletimeFromUnix(source.notBeforeUnix),
                            .NotAfter = FiletimeFromUnix(source.notAfterUnix),
                            .Subject = Blob(source.subjectDer)};
      contexts_[i] = CERT_CONTEXT{X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, source.der.data(),
                                  static_cast<DWORD>(source.der.size()), &infos_[i], nullptr};
      const bool last = i + 1 == count;
      certs_[i] = CRYPT_PROVIDER_CERT{sizeof(CRYPT_PROVIDER_CERT), &contexts_[i],
                                      (last && verdict_.trustedRoot) ? TRUE : FALSE,
                                      source.selfSigned ? TRUE : FALSE, 0};
    }
    signer_ = CRYPT_PROVIDER_SGNR{sizeof(CRYPT_PROVIDER_SGNR), FILETIME{0, 0}, static_cast<DWORD>(count),
                                  certs_.empty() ? nullptr : certs_.data(), static_cast<DWORD>(verdict_.result)};
    provider_ = CRYPT_PROVIDER_DATA{sizeof(CRYPT_PROVIDER_DATA), data, static_cast<DWORD>(verdict_.result),
                                    count > 0 ? 1u : 0u, count > 0 ? &signer_ : nullptr};
  }

  CRYPT_PROVIDER_DATA* provider() { return &provider_; }

 private:
  wintrust::SignatureVerdict verdict_;
  std::vector<CERT_INFO> infos_;
  std::vector<CERT_CONTEXT> contexts_;
  std::vector<std::string> oids_;
  std::vector<CRYPT_PROVIDER_CERT> certs_;
  CRYPT_PROVIDER_SGNR signer_{};
  CRYPT_PROVIDER_DATA provider_{};
};

LONG CloseState(WINTRUST_DATA* data) {
  if (data->hWVTStateData != nullptr) brindle::platform::RemoveHandle(data->hWVTStateData);
  data->hWVTStateData = nullptr;
  return 0;
}

}  // namespace

LONG WinVerifyTrust(HWND, GUID* pgActionID, LPVOID pWVTData) {
  auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
  if (pgActionID == nullptr || data == nullptr || data->cbStruct < offsetof(WINTRUST_DATA, pwszURLReference)) {
    return E_INVALIDARG;
  }
  if (!IsEqualGUID(*pgActionID, WINTRUST_ACTION_GENERIC_VERIFY_V2)) return TRUST_E_PROVIDER_UNKNOWN;
  if (data->dwStateAction == WTD_STATEACTION_CLOSE) return CloseState(data);
  if (data->dwUnionChoice != WTD_CHOICE_FILE) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  if (data->pFile == nullptr || data->pFile->pcwszFilePath == nullptr) return E_INVALIDARG;

  const std::optional<std::string> path = brindle::platform::LinuxPathFromWindows(data->pFile->pcwszFilePath);
  wintrust::SignatureVerdict verdict;
  if (path) {
    verdict = wintrust::CheckAppendedSignature(*path);
  } else {
    verdict.result = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  const HRESULT result = verdict.result;
  if (data->dwStateAction == WTD_STATEACTION_VERIFY) {
    data->hWVTStateData = nullptr;
    if (verdict.signatureRead) {
      data->hWVTStateData = brindle::platform::InsertHandle(std::make_shared<TrustState>(std::move(verdict), data));
    }
  }
  return result;
}

CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData) {
  const auto state = std::dynamic_pointer_cast<TrustState>(
      brindle::platform::LookupHandle(hStateData, ObjectType::kOther));
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return state->provider();  // Lives while the handle does: WTD_STATEACTION_CLOSE ends both.
}

CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                    BOOL fCounterSigner, DWORD) {
  if (pProvData == nullptr || fCounterSigner || idxSigner >= pProvData->csSigners) return nullptr;
  return &pProvData->pasSigners[idxSigner];
}
