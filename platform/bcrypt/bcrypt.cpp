// CNG's argument checks, handles, blob layouts and NTSTATUS results; the cryptography itself is
// in the back end.
#include "platform/bcrypt/bcrypt.h"

#include "platform/bcrypt/bcrypt_backend.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {

using bcrypt_backend::kP256Bytes;

// Every CNG object starts with its type tag; destroying clears it so that a stale handle is
// refused while the memory is still ours.
enum class ObjectTag : std::uint32_t { kNone = 0, kKey = 0x4B455931, kHash = 0x48534831, kSecret = 0x53435431 };

enum class KeyKind { kAesEcb, kAesGcm, kEcdh, kEcdsa };

struct KeyObject {
  ObjectTag tag = ObjectTag::kKey;
  KeyKind kind;
  bcrypt_backend::AesKey* aes = nullptr;
  // P-256 key pairs: generated keys become usable once finalized.
  bool finalized = false;
  bool hasPrivate = false;
  std::uint8_t d[kP256Bytes] = {};
  bcrypt_backend::P256Point publicPoint = {};
};

struct HashObject {
  ObjectTag tag = ObjectTag::kHash;
  bcrypt_backend::HashKind kind;
  bool reusable = false;
  bool finished = false;  // a finished object that is not reusable accepts nothing more
  bcrypt_backend::HashState* state = nullptr;
};

struct SecretObject {
  ObjectTag tag = ObjectTag::kSecret;
  std::uint8_t sharedX[kP256Bytes] = {};  // big-endian x-coordinate of the agreed point
};

void Wipe(void* p, std::size_t n) {
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(p);
  while (n-- > 0) *bytes++ = 0;
}

template <typename T>
T* Lookup(PVOID handle, ObjectTag tag) {
  auto* object = static_cast<T*>(handle);
  if (object == nullptr || object->tag != tag) return nullptr;
  return object;
}

KeyObject* LookupKey(BCRYPT_KEY_HANDLE handle) { return Lookup<KeyObject>(handle, ObjectTag::kKey); }

bool SameWide(LPCWSTR a, const WCHAR* b) { return a != nullptr && std::u16string_view(a) == std::u16string_view(b); }

bool IsEccAlgorithm(BCRYPT_ALG_HANDLE alg) {
  return alg == BCRYPT_ECDH_P256_ALG_HANDLE || alg == BCRYPT_ECDSA_P256_ALG_HANDLE;
}

// Algorithm pseudo-handles that the stand-in knows; anything else is not a handle.
bool IsKnownAlgorithm(BCRYPT_ALG_HANDLE alg) {
  return alg == BCRYPT_SHA1_ALG_HANDLE || alg == BCRYPT_SHA256_ALG_HANDLE || alg == BCRYPT_HMAC_SHA1_ALG_HANDLE ||
         alg == BCRYPT_AES_ECB_ALG_HANDLE || alg == BCRYPT_AES_GCM_ALG_HANDLE || IsEccAlgorithm(alg);
}

ULONG PublicMagic(KeyKind kind) {
  return kind == KeyKind::kEcdh ? BCRYPT_ECDH_PUBLIC_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
}
ULONG PrivateMagic(KeyKind kind) {
  return kind == KeyKind::kEcdh ? BCRYPT_ECDH_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
}

constexpr ULONG kPublicBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kP256Bytes;
constexpr ULONG kPrivateBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kP256Bytes;

bool AllZero(const std::uint8_t* p, std::size_t n) {
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= p[i];
  return acc == 0;
}

NTSTATUS AuthInfoCheck(const BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO* info, ULONG dwFlags) {
  if (info == nullptr || info->cbSize != sizeof(*info) ||
      info->dwInfoVersion != BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION || dwFlags != 0 || info->dwFlags != 0)
    return STATUS_INVALID_PARAMETER;
  // GCM takes a 96-bit nonce and a 12- to 16-byte tag.
  if (info->pbNonce == nullptr || info->cbNonce != 12 || info->pbTag == nullptr || info->cbTag < 12 ||
      info->cbTag > 16 || (info->cbAuthData > 0 && info->pbAuthData == nullptr))
    return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

// The size query and buffer check of an authenticated encryption or decryption; kProceed when the
// operation is to run.
constexpr NTSTATUS kProceed = 1;
NTSTATUS GcmOutputCheck(ULONG cbInput, PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult) {
  *pcbResult = cbInput;
  if (pbOutput == nullptr) return STATUS_SUCCESS;  // size query
  if (cbOutput < cbInput) return STATUS_BUFFER_TOO_SMALL;
  return kProceed;
}

bcrypt_backend::GcmRequest GcmRequestFrom(const BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO& info) {
  return {info.pbNonce, info.cbNonce, info.pbAuthData, info.cbAuthData, info.pbTag, info.cbTag};
}

}  // namespace

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags) {
  // Only the system-preferred generator: the flag with no algorithm handle.
  if (dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return hAlgorithm == nullptr ? STATUS_INVALID_HANDLE : STATUS_INVALID_PARAMETER;
  if (hAlgorithm != nullptr) return STATUS_INVALID_PARAMETER;
  if (cbBuffer == 0) return STATUS_SUCCESS;
  if (pbBuffer == nullptr) return STATUS_INVALID_PARAMETER;
  return bcrypt_backend::FillRandom(pbBuffer, cbBuffer) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE* phKey, PUCHAR pbKeyObject,
                                    ULONG cbKeyObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags) {
  if (hAlgorithm != BCRYPT_AES_ECB_ALG_HANDLE && hAlgorithm != BCRYPT_AES_GCM_ALG_HANDLE)
    return IsKnownAlgorithm(hAlgorithm) ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
  // The key object is always allocated by CNG here (pbKeyObject null, cbKeyObject 0).
  if (phKey == nullptr || pbSecret == nullptr || pbKeyObject != nullptr || cbKeyObject != 0 || dwFlags != 0)
    return STATUS_INVALID_PARAMETER;
  if (cbSecret != 16 && cbSecret != 24 && cbSecret != 32) return STATUS_INVALID_PARAMETER;
  bool gcm = hAlgorithm == BCRYPT_AES_GCM_ALG_HANDLE;
  bcrypt_backend::AesKey* aes =
      gcm ? bcrypt_backend::AesGcmCreate(pbSecret, cbSecret) : bcrypt_backend::AesEcbCreate(pbSecret, cbSecret);
  if (aes == nullptr) return STATUS_NO_MEMORY;
  auto* key = new (std::nothrow) KeyObject;
  if (key == nullptr) {
    bcrypt_backend::AesFree(aes);
    return STATUS_NO_MEMORY;
  }
  key->kind = gcm ? KeyKind::kAesGcm : KeyKind::kAesEcb;
  key->aes = aes;
  *phKey = key;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE hKey) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  bcrypt_backend::AesFree(key->aes);
  Wipe(key->d, sizeof(key->d));
  key->tag = ObjectTag::kNone;
  delete key;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE hKey, PUCHAR pbInput, ULONG cbInput, PVOID pPaddingInfo, PUCHAR pbIV,
                       ULONG cbIV, PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (pcbResult == nullptr || (cbInput > 0 && pbInput == nullptr)) return STATUS_INVALID_PARAMETER;
  if (key->kind == KeyKind::kAesEcb) {
    // ECB takes neither an IV nor padding: whole blocks only.
    if (pPaddingInfo != nullptr || pbIV != nullptr || cbIV != 0 || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    if (cbInput % 16 != 0) return STATUS_INVALID_BUFFER_SIZE;
    *pcbResult = cbInput;
    if (pbOutput == nullptr) return STATUS_SUCCESS;  // size query
    if (cbOutput < cbInput) return STATUS_BUFFER_TOO_SMALL;
    if (!bcrypt_backend::AesEcbEncrypt(key->aes, pbInput, pbOutput, cbInput)) return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
  }
  if (key->kind != KeyKind::kAesGcm) return STATUS_NOT_SUPPORTED;
  auto* info = static_cast<BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO*>(pPaddingInfo);
  if (NTSTATUS status = AuthInfoCheck(info, dwFlags); !NT_SUCCESS(status)) return status;
  if (NTSTATUS status = GcmOutputCheck(cbInput, pbOutput, cbOutput, pcbResult); status != kProceed) return status;
  bcrypt_backend::GcmRequest request = GcmRequestFrom(*info);
  if (!bcrypt_backend::AesGcmEncrypt(key->aes, request, pbInput, pbOutput, cbInput)) return STATUS_UNSUCCESSFUL;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE hKey, PUCHAR pbInput, ULONG cbInput, PVOID pPaddingInfo, PUCHAR pbIV,
                       ULONG cbIV, PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  // Only GCM is decrypted here: the program never needs AES-ECB decryption.
  if (key->kind != KeyKind::kAesGcm) return STATUS_NOT_SUPPORTED;
  if (pcbResult == nullptr || (cbInput > 0 && pbInput == nullptr)) return STATUS_INVALID_PARAMETER;
  auto* info = static_cast<BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO*>(pPaddingInfo);
  if (NTSTATUS status = AuthInfoCheck(info, dwFlags); !NT_SUCCESS(status)) return status;
  if (NTSTATUS status = GcmOutputCheck(cbInput, pbOutput, cbOutput, pcbResult); status != kProceed) return status;
  bcrypt_backend::GcmRequest request = GcmRequestFrom(*info);
  switch (bcrypt_backend::AesGcmDecrypt(key->aes, request, pbInput, pbOutput, cbInput)) {
    case bcrypt_backend::GcmDecryptResult::kOk:
      return STATUS_SUCCESS;
    case bcrypt_backend::GcmDecryptResult::kTagMismatch:
      return STATUS_AUTH_TAG_MISMATCH;
    case bcrypt_backend::GcmDecryptResult::kFailed:
      break;
  }
  return STATUS_UNSUCCESSFUL;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject,
                          ULONG cbHashObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags) {
  const bool hmac = hAlgorithm == BCRYPT_HMAC_SHA1_ALG_HANDLE;
  if (hAlgorithm != BCRYPT_SHA1_ALG_HANDLE && hAlgorithm != BCRYPT_SHA256_ALG_HANDLE && !hmac)
    return IsKnownAlgorithm(hAlgorithm) ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
  // The state lives with CNG, so a caller's object buffer only has to be as large as
  // BCRYPT_OBJECT_LENGTH said. A plain hash takes no secret; the HMAC algorithm needs its key
  // (an empty one included).
  if (phHash == nullptr || (pbHashObject == nullptr) != (cbHashObject == 0) ||
      (dwFlags & ~BCRYPT_HASH_REUSABLE_FLAG) != 0)
    return STATUS_INVALID_PARAMETER;
  if (pbHashObject != nullptr && cbHashObject < kBcryptHashObjectBytes) return STATUS_BUFFER_TOO_SMALL;
  if (hmac ? (cbSecret > 0 && pbSecret == nullptr) : (pbSecret != nullptr || cbSecret != 0)) return STATUS_INVALID_PARAMETER;
  auto kind = hAlgorithm == BCRYPT_SHA256_ALG_HANDLE ? bcrypt_backend::HashKind::kSha256 : bcrypt_backend::HashKind::kSha1;
  bcrypt_backend::HashState* state =
      hmac ? bcrypt_backend::HmacSha1Create(pbSecret, cbSecret) : bcrypt_backend::HashCreate(kind);
  if (state == nullptr) return STATUS_NO_MEMORY;
  auto* hash = new (std::nothrow) HashObject;
  if (hash == nullptr) {
    bcrypt_backend::HashFree(state);
    return STATUS_NO_MEMORY;
  }
  hash->kind = kind;
  hash->reusable = (dwFlags & BCRYPT_HASH_REUSABLE_FLAG) != 0;
  hash->state = state;
  *phHash = hash;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags) {
  HashObject* hash = Lookup<HashObject>(hHash, ObjectTag::kHash);
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  if ((cbInput > 0 && pbInput == nullptr) || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  if (hash->finished) return STATUS_INVALID_HANDLE;  // a finished one-time hash object is spent
  if (cbInput == 0) return STATUS_SUCCESS;
  return bcrypt_backend::HashUpdate(hash->state, pbInput, cbInput) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags) {
  HashObject* hash = Lookup<HashObject>(hHash, ObjectTag::kHash);
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  if (hash->finished) return STATUS_INVALID_HANDLE;
  // The output must be exactly the digest length.
  if (pbOutput == nullptr || cbOutput != bcrypt_backend::HashLength(hash->kind) || dwFlags != 0)
    return STATUS_INVALID_PARAMETER;
  if (!bcrypt_backend::HashFinish(hash->state, pbOutput)) return STATUS_UNSUCCESSFUL;
  if (!hash->reusable) hash->finished = true;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDuplicateHash(BCRYPT_HASH_HANDLE hHash, BCRYPT_HASH_HANDLE* phNewHash, PUCHAR pbHashObject,
                             ULONG cbHashObject, ULONG dwFlags) {
  HashObject* hash = Lookup<HashObject>(hHash, ObjectTag::kHash);
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  if (phNewHash == nullptr || pbHashObject != nullptr || cbHashObject != 0 || dwFlags != 0)
    return STATUS_INVALID_PARAMETER;
  bcrypt_backend::HashState* state = bcrypt_backend::HashDuplicate(hash->state);
  if (state == nullptr) return STATUS_NO_MEMORY;
  auto* copy = new (std::nothrow) HashObject;
  if (copy == nullptr) {
    bcrypt_backend::HashFree(state);
    return STATUS_NO_MEMORY;
  }
  copy->kind = hash->kind;
  copy->reusable = hash->reusable;
  copy->finished = hash->finished;
  copy->state = state;
  *phNewHash = copy;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash) {
  HashObject* hash = Lookup<HashObject>(hHash, ObjectTag::kHash);
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  bcrypt_backend::HashFree(hash->state);
  hash->tag = ObjectTag::kNone;
  delete hash;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptGenerateKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE* phKey, ULONG dwLength,
                               ULONG dwFlags) {
  if (!IsEccAlgorithm(hAlgorithm)) return IsKnownAlgorithm(hAlgorithm) ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
  // The P-256 algorithms take exactly 256 bits.
  if (phKey == nullptr || dwLength != 256 || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  auto* key = new (std::nothrow) KeyObject;
  if (key == nullptr) return STATUS_NO_MEMORY;
  key->kind = hAlgorithm == BCRYPT_ECDH_P256_ALG_HANDLE ? KeyKind::kEcdh : KeyKind::kEcdsa;
  *phKey = key;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptFinalizeKeyPair(BCRYPT_KEY_HANDLE hKey, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (key->kind != KeyKind::kEcdh && key->kind != KeyKind::kEcdsa) return STATUS_NOT_SUPPORTED;
  if (dwFlags != 0) return STATUS_INVALID_PARAMETER;
  if (key->finalized) return STATUS_INVALID_HANDLE;  // already finalized or imported
  if (!bcrypt_backend::P256Generate(key->d, &key->publicPoint)) return STATUS_UNSUCCESSFUL;
  key->hasPrivate = true;
  key->finalized = true;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptImportKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                             BCRYPT_KEY_HANDLE* phKey, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags) {
  if (!IsEccAlgorithm(hAlgorithm)) return IsKnownAlgorithm(hAlgorithm) ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
  if (hImportKey != nullptr || phKey == nullptr || pbInput == nullptr || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  KeyKind kind = hAlgorithm == BCRYPT_ECDH_P256_ALG_HANDLE ? KeyKind::kEcdh : KeyKind::kEcdsa;
  bool isPrivate = SameWide(pszBlobType, BCRYPT_ECCPRIVATE_BLOB);
  if (!isPrivate && !SameWide(pszBlobType, BCRYPT_ECCPUBLIC_BLOB)) return STATUS_NOT_SUPPORTED;
  if (cbInput != (isPrivate ? kPrivateBlobSize : kPublicBlobSize)) return STATUS_INVALID_PARAMETER;
  BCRYPT_ECCKEY_BLOB header;
  std::memcpy(&header, pbInput, sizeof(header));
  if (header.dwMagic != (isPrivate ? PrivateMagic(kind) : PublicMagic(kind)) || header.cbKey != kP256Bytes)
    return STATUS_INVALID_PARAMETER;
  const std::uint8_t* x = pbInput + sizeof(header);
  const std::uint8_t* y = x + kP256Bytes;
  auto* key = new (std::nothrow) KeyObject;
  if (key == nullptr) return STATUS_NO_MEMORY;
  key->kind = kind;
  bool ok;
  if (isPrivate) {
    std::memcpy(key->d, y + kP256Bytes, kP256Bytes);
    key->hasPrivate = true;
    // CNG derives the public point from d; X and Y may be left zero, else they must match.
    ok = bcrypt_backend::P256PublicFromPrivate(key->d, &key->publicPoint) &&
         (AllZero(x, 2 * kP256Bytes) || (std::memcmp(x, key->publicPoint.x, kP256Bytes) == 0 &&
                                         std::memcmp(y, key->publicPoint.y, kP256Bytes) == 0));
  } else {
    std::memcpy(key->publicPoint.x, x, kP256Bytes);
    std::memcpy(key->publicPoint.y, y, kP256Bytes);
    ok = bcrypt_backend::P256IsOnCurve(key->publicPoint);
  }
  if (!ok) {
    BCryptDestroyKey(key);
    return STATUS_INVALID_PARAMETER;
  }
  key->finalized = true;
  *phKey = key;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptExportKey(BCRYPT_KEY_HANDLE hKey, BCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                         PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (key->kind != KeyKind::kEcdh && key->kind != KeyKind::kEcdsa) return STATUS_NOT_SUPPORTED;
  if (hExportKey != nullptr || pcbResult == nullptr || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  if (!key->finalized) return STATUS_INVALID_HANDLE;
  bool isPrivate = SameWide(pszBlobType, BCRYPT_ECCPRIVATE_BLOB);
  if (!isPrivate && !SameWide(pszBlobType, BCRYPT_ECCPUBLIC_BLOB)) return STATUS_NOT_SUPPORTED;
  if (isPrivate && !key->hasPrivate) return STATUS_INVALID_PARAMETER;
  ULONG size = isPrivate ? kPrivateBlobSize : kPublicBlobSize;
  *pcbResult = size;
  if (pbOutput == nullptr) return STATUS_SUCCESS;  // size query
  if (cbOutput < size) return STATUS_BUFFER_TOO_SMALL;
  BCRYPT_ECCKEY_BLOB header{isPrivate ? PrivateMagic(key->kind) : PublicMagic(key->kind), kP256Bytes};
  std::memcpy(pbOutput, &header, sizeof(header));
  std::memcpy(pbOutput + sizeof(header), key->publicPoint.x, kP256Bytes);
  std::memcpy(pbOutput + sizeof(header) + kP256Bytes, key->publicPoint.y, kP256Bytes);
  if (isPrivate) std::memcpy(pbOutput + sizeof(header) + 2 * kP256Bytes, key->d, kP256Bytes);
  return STATUS_SUCCESS;
}

NTSTATUS BCryptSecretAgreement(BCRYPT_KEY_HANDLE hPrivKey, BCRYPT_KEY_HANDLE hPubKey, BCRYPT_SECRET_HANDLE* phSecret,
                               ULONG dwFlags) {
  KeyObject* priv = LookupKey(hPrivKey);
  KeyObject* pub = LookupKey(hPubKey);
  if (priv == nullptr || pub == nullptr) return STATUS_INVALID_HANDLE;
  if (priv->kind != KeyKind::kEcdh || pub->kind != KeyKind::kEcdh) return STATUS_INVALID_PARAMETER;
  if (phSecret == nullptr || dwFlags != 0 || !priv->finalized || !pub->finalized || !priv->hasPrivate)
    return STATUS_INVALID_PARAMETER;
  auto* secret = new (std::nothrow) SecretObject;
  if (secret == nullptr) return STATUS_NO_MEMORY;
  if (!bcrypt_backend::P256SharedX(priv->d, pub->publicPoint, secret->sharedX)) {
    BCryptDestroySecret(secret);
    return STATUS_UNSUCCESSFUL;
  }
  *phSecret = secret;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDeriveKey(BCRYPT_SECRET_HANDLE hSharedSecret, LPCWSTR pwszKDF, BCryptBufferDesc* pParameterList,
                         PUCHAR pbDerivedKey, ULONG cbDerivedKey, ULONG* pcbResult, ULONG dwFlags) {
  SecretObject* secret = Lookup<SecretObject>(hSharedSecret, ObjectTag::kSecret);
  if (secret == nullptr) return STATUS_INVALID_HANDLE;
  if (pcbResult == nullptr || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  // Only the raw secret, which takes no parameters.
  if (!SameWide(pwszKDF, BCRYPT_KDF_RAW_SECRET)) return STATUS_NOT_SUPPORTED;
  if (pParameterList != nullptr && pParameterList->cBuffers != 0) return STATUS_INVALID_PARAMETER;
  *pcbResult = kP256Bytes;
  if (pbDerivedKey == nullptr) return STATUS_SUCCESS;  // size query
  if (cbDerivedKey < kP256Bytes) return STATUS_BUFFER_TOO_SMALL;
  // CNG hands the raw secret out least significant byte first.
  for (std::size_t i = 0; i < kP256Bytes; ++i) pbDerivedKey[i] = secret->sharedX[kP256Bytes - 1 - i];
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroySecret(BCRYPT_SECRET_HANDLE hSecret) {
  SecretObject* secret = Lookup<SecretObject>(hSecret, ObjectTag::kSecret);
  if (secret == nullptr) return STATUS_INVALID_HANDLE;
  Wipe(secret->sharedX, sizeof(secret->sharedX));
  secret->tag = ObjectTag::kNone;
  delete secret;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptSignHash(BCRYPT_KEY_HANDLE hKey, PVOID pPaddingInfo, PUCHAR pbInput, ULONG cbInput, PUCHAR pbOutput,
                        ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (key->kind != KeyKind::kEcdsa) return STATUS_NOT_SUPPORTED;
  // ECDSA takes no padding information.
  if (pPaddingInfo != nullptr || pbInput == nullptr || cbInput == 0 || pcbResult == nullptr || dwFlags != 0 ||
      !key->finalized || !key->hasPrivate)
    return STATUS_INVALID_PARAMETER;
  *pcbResult = 2 * kP256Bytes;
  if (pbOutput == nullptr) return STATUS_SUCCESS;  // size query
  if (cbOutput < 2 * kP256Bytes) return STATUS_BUFFER_TOO_SMALL;
  return bcrypt_backend::P256Sign(key->d, key->publicPoint, pbInput, cbInput, pbOutput) ? STATUS_SUCCESS
                                                                                          : STATUS_UNSUCCESSFUL;
}

NTSTATUS BCryptVerifySignature(BCRYPT_KEY_HANDLE hKey, PVOID pPaddingInfo, PUCHAR pbHash, ULONG cbHash,
                               PUCHAR pbSignature, ULONG cbSignature, ULONG dwFlags) {
  KeyObject* key = LookupKey(hKey);
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (key->kind != KeyKind::kEcdsa) return STATUS_NOT_SUPPORTED;
  if (pPaddingInfo != nullptr || pbHash == nullptr || cbHash == 0 || pbSignature == nullptr || dwFlags != 0 ||
      !key->finalized)
    return STATUS_INVALID_PARAMETER;
  if (cbSignature != 2 * kP256Bytes) return STATUS_INVALID_SIGNATURE;
  return bcrypt_backend::P256Verify(key->publicPoint, pbHash, cbHash, pbSignature) ? STATUS_SUCCESS
                                                                                     : STATUS_INVALID_SIGNATURE;
}
