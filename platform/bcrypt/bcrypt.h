// bcrypt (CNG) as the media transport's crypto back end calls it.
//
// Provided: BCryptGenRandom; BCryptGenerateSymmetricKey, BCryptDestroyKey, BCryptEncrypt,
// BCryptDecrypt (AES-ECB encryption, AES-GCM both ways); BCryptCreateHash, BCryptHashData,
// BCryptFinishHash, BCryptDuplicateHash, BCryptDestroyHash (SHA-1, SHA-256);
// BCryptOpenAlgorithmProvider, BCryptCloseAlgorithmProvider, BCryptGetProperty (algorithm_provider.h);
// BCryptGenerateKeyPair, BCryptFinalizeKeyPair, BCryptImportKeyPair, BCryptExportKey (P-256 ECDH
// and ECDSA, ECC public and private blobs); BCryptSecretAgreement, BCryptDeriveKey ("TRUNCATE"),
// BCryptDestroySecret; BCryptSignHash, BCryptVerifySignature (ECDSA P-256).
//
// Only the algorithm pseudo-handles below exist (an opened provider is one of them). Every function
// returns an NTSTATUS; a handle of the wrong kind or one already destroyed gives
// STATUS_INVALID_HANDLE.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/bcrypt/algorithm_provider.h"

using BCRYPT_HANDLE = PVOID;
using BCRYPT_ALG_HANDLE = PVOID;
using BCRYPT_KEY_HANDLE = PVOID;
using BCRYPT_HASH_HANDLE = PVOID;
using BCRYPT_SECRET_HANDLE = PVOID;
using PUCHAR = UCHAR*;

// Algorithm pseudo-handles, with their documented values.
inline BCRYPT_ALG_HANDLE const BCRYPT_SHA1_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x00000031);
inline BCRYPT_ALG_HANDLE const BCRYPT_SHA256_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x00000041);
inline BCRYPT_ALG_HANDLE const BCRYPT_HMAC_SHA1_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000000a1);
inline BCRYPT_ALG_HANDLE const BCRYPT_AES_ECB_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000001b1);
inline BCRYPT_ALG_HANDLE const BCRYPT_AES_GCM_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000001e1);
inline BCRYPT_ALG_HANDLE const BCRYPT_ECDH_P256_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000002a1);
inline BCRYPT_ALG_HANDLE const BCRYPT_ECDSA_P256_ALG_HANDLE = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000002e1);

constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x00000002;
constexpr ULONG BCRYPT_HASH_REUSABLE_FLAG = 0x00000020;

// Key blob types and the ECC blob header (little-endian header, big-endian X, Y and d follow).
inline constexpr WCHAR BCRYPT_ECCPUBLIC_BLOB[] = u"ECCPUBLICBLOB";
inline constexpr WCHAR BCRYPT_ECCPRIVATE_BLOB[] = u"ECCPRIVATEBLOB";
constexpr ULONG BCRYPT_ECDH_PUBLIC_P256_MAGIC = 0x314B4345;   // "ECK1"
constexpr ULONG BCRYPT_ECDH_PRIVATE_P256_MAGIC = 0x324B4345;  // "ECK2"
constexpr ULONG BCRYPT_ECDSA_PUBLIC_P256_MAGIC = 0x31534345;  // "ECS1"
constexpr ULONG BCRYPT_ECDSA_PRIVATE_P256_MAGIC = 0x32534345; // "ECS2"
struct BCRYPT_ECCKEY_BLOB {
  ULONG dwMagic;
  ULONG cbKey;
};

// Key derivation: the raw shared secret, which CNG returns in little-endian byte order.
inline constexpr WCHAR BCRYPT_KDF_RAW_SECRET[] = u"TRUNCATE";
struct BCryptBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  PVOID pvBuffer;
};
struct BCryptBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  BCryptBuffer* pBuffers;
};

// Authenticated cipher mode record of BCryptEncrypt/BCryptDecrypt (GCM). Chaining is not
// supported; dwFlags must be 0.
constexpr ULONG BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION = 1;
struct BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO {
  ULONG cbSize;
  ULONG dwInfoVersion;
  PUCHAR pbNonce;
  ULONG cbNonce;
  PUCHAR pbAuthData;
  ULONG cbAuthData;
  PUCHAR pbTag;
  ULONG cbTag;
  PUCHAR pbMacContext;
  ULONG cbMacContext;
  ULONG cbAAD;
  ULONGLONG cbData;
  ULONG dwFlags;
};
inline void BCRYPT_INIT_AUTH_MODE_INFO(BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO& info) {
  info = {};
  info.cbSize = sizeof(info);
  info.dwInfoVersion = BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION;
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags);

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE* phKey, PUCHAR pbKeyObject,
                                    ULONG cbKeyObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags);
NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE hKey);
NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE hKey, PUCHAR pbInput, ULONG cbInput, PVOID pPaddingInfo, PUCHAR pbIV,
                       ULONG cbIV, PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);
NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE hKey, PUCHAR pbInput, ULONG cbInput, PVOID pPaddingInfo, PUCHAR pbIV,
                       ULONG cbIV, PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject,
                          ULONG cbHashObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags);
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags);
NTSTATUS BCryptDuplicateHash(BCRYPT_HASH_HANDLE hHash, BCRYPT_HASH_HANDLE* phNewHash, PUCHAR pbHashObject,
                             ULONG cbHashObject, ULONG dwFlags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash);

NTSTATUS BCryptGenerateKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE* phKey, ULONG dwLength,
                               ULONG dwFlags);
NTSTATUS BCryptFinalizeKeyPair(BCRYPT_KEY_HANDLE hKey, ULONG dwFlags);
NTSTATUS BCryptImportKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                             BCRYPT_KEY_HANDLE* phKey, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags);
NTSTATUS BCryptExportKey(BCRYPT_KEY_HANDLE hKey, BCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                         PUCHAR pbOutput, ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);

NTSTATUS BCryptSecretAgreement(BCRYPT_KEY_HANDLE hPrivKey, BCRYPT_KEY_HANDLE hPubKey, BCRYPT_SECRET_HANDLE* phSecret,
                               ULONG dwFlags);
NTSTATUS BCryptDeriveKey(BCRYPT_SECRET_HANDLE hSharedSecret, LPCWSTR pwszKDF, BCryptBufferDesc* pParameterList,
                         PUCHAR pbDerivedKey, ULONG cbDerivedKey, ULONG* pcbResult, ULONG dwFlags);
NTSTATUS BCryptDestroySecret(BCRYPT_SECRET_HANDLE hSecret);

NTSTATUS BCryptSignHash(BCRYPT_KEY_HANDLE hKey, PVOID pPaddingInfo, PUCHAR pbInput, ULONG cbInput, PUCHAR pbOutput,
                        ULONG cbOutput, ULONG* pcbResult, ULONG dwFlags);
NTSTATUS BCryptVerifySignature(BCRYPT_KEY_HANDLE hKey, PVOID pPaddingInfo, PUCHAR pbHash, ULONG cbHash,
                               PUCHAR pbSignature, ULONG cbSignature, ULONG dwFlags);
