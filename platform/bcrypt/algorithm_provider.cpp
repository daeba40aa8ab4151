#include "platform/bcrypt/algorithm_provider.h"

#include <cstring>
#include <string_view>

#include "platform/bcrypt/bcrypt.h"

namespace {

bool Named(LPCWSTR text, const WCHAR* name) {
  return text != nullptr && std::u16string_view(text) == std::u16string_view(name);
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(PVOID* phAlgorithm, LPCWSTR pszAlgId, LPCWSTR pszImplementation, ULONG dwFlags) {
  if (phAlgorithm == nullptr || pszAlgId == nullptr) return STATUS_INVALID_PARAMETER;
  *phAlgorithm = nullptr;
  if (pszImplementation != nullptr || dwFlags != 0) return STATUS_NOT_FOUND;
  if (Named(pszAlgId, BCRYPT_SHA256_ALGORITHM)) {
    *phAlgorithm = BCRYPT_SHA256_ALG_HANDLE;
  } else if (Named(pszAlgId, BCRYPT_SHA1_ALGORITHM)) {
    *phAlgorithm = BCRYPT_SHA1_ALG_HANDLE;
  } else {
    return STATUS_NOT_FOUND;
  }
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(PVOID hAlgorithm, ULONG dwFlags) {
  if (hAlgorithm != BCRYPT_SHA256_ALG_HANDLE && hAlgorithm != BCRYPT_SHA1_ALG_HANDLE) return STATUS_INVALID_HANDLE;
  return dwFlags == 0 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptGetProperty(PVOID hObject, LPCWSTR pszProperty, UCHAR* pbOutput, ULONG cbOutput, ULONG* pcbResult,
                           ULONG dwFlags) {
  if (hObject != BCRYPT_SHA256_ALG_HANDLE && hObject != BCRYPT_SHA1_ALG_HANDLE) return STATUS_INVALID_HANDLE;
  if (pszProperty == nullptr || pcbResult == nullptr || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  ULONG value = 0;
  if (Named(pszProperty, BCRYPT_OBJECT_LENGTH)) {
    value = kBcryptHashObjectBytes;
  } else if (Named(pszProperty, BCRYPT_HASH_LENGTH)) {
    value = hObject == BCRYPT_SHA256_ALG_HANDLE ? 32 : 20;
  } else {
    return STATUS_NOT_SUPPORTED;
  }
  *pcbResult = sizeof(value);
  if (pbOutput == nullptr) return STATUS_SUCCESS;
  if (cbOutput < sizeof(value)) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(pbOutput, &value, sizeof(value));
  return STATUS_SUCCESS;
}
