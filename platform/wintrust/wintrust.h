// WinTrust (wintrust.h, softpub.h): WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2 over a
// file, and the signer read-back of a kept verification (WTHelperProvDataFromStateData,
// WTHelperGetProvSignerFromChain).
//
// Our programs are ELF files, which Authenticode cannot sign. A signed file here carries, after
// its own bytes, a DER CMS SignedData (SHA-256, detached) over those bytes and a 16-byte trailer:
// the signature's length (32-bit little-endian), the format version 1 (32-bit) and the magic
// "BRSIGNED" (scripts/sign-file writes it). The signer's chain is built against the same trusted
// roots as secure HTTP requests: the system CA bundle and the machine model's "trusted-roots".
// No revocation is checked and nothing is fetched; the provider flags change nothing.
#pragma once

#include "platform/base/win_types.h"
#include "platform/base/windef.h"

constexpr DWORD WTD_UI_ALL = 1;
constexpr DWORD WTD_UI_NONE = 2;
constexpr DWORD WTD_REVOKE_NONE = 0;
constexpr DWORD WTD_REVOKE_WHOLECHAIN = 1;
constexpr DWORD WTD_CHOICE_FILE = 1;
constexpr DWORD WTD_STATEACTION_IGNORE = 0;
constexpr DWORD WTD_STATEACTION_VERIFY = 1;
constexpr DWORD WTD_STATEACTION_CLOSE = 2;
constexpr DWORD WTD_CACHE_ONLY_URL_RETRIEVAL = 0x00001000;

constexpr HRESULT TRUST_E_PROVIDER_UNKNOWN = static_cast<HRESULT>(0x800B0001);
constexpr HRESULT TRUST_E_SUBJECT_FORM_UNKNOWN = static_cast<HRESULT>(0x800B0003);
constexpr HRESULT TRUST_E_NOSIGNATURE = static_cast<HRESULT>(0x800B0100);
constexpr HRESULT CERT_E_EXPIRED = static_cast<HRESULT>(0x800B0101);
constexpr HRESULT CERT_E_UNTRUSTEDROOT = static_cast<HRESULT>(0x800B0109);
constexpr HRESULT CERT_E_CHAINING = static_cast<HRESULT>(0x800B010A);
constexpr HRESULT TRUST_E_BAD_DIGEST = static_cast<HRESULT>(0x80096010);

// {00AAC56B-CD44-11d0-8CC2-00C04FC295EE}
inline constexpr GUID WINTRUST_ACTION_GENERIC_VERIFY_V2 = {
    0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

struct WINTRUST_FILE_INFO {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;
  HANDLE hFile;  // Not read: the file is opened by its path.
  GUID* pgKnownSubject;
};

struct WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;  // Only WTD_CHOICE_FILE.
  union {
    WINTRUST_FILE_INFO* pFile;
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
};

// wincrypt.h: the parts of a certificate the signer read-back hands out.
constexpr DWORD X509_ASN_ENCODING = 0x00000001;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

struct CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using CRYPT_INTEGER_BLOB = CRYPTOAPI_BLOB;
using CRYPT_OBJID_BLOB = CRYPTOAPI_BLOB;
using CERT_NAME_BLOB = CRYPTOAPI_BLOB;

struct CRYPT_ALGORITHM_IDENTIFIER {
  LPSTR pszObjId;
  CRYPT_OBJID_BLOB Parameters;
};

// The leading members of Windows' CERT_INFO, in its order; the rest is not provided.
struct CERT_INFO {
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber;  // Little-endian, as CryptoAPI keeps it.
  CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
  CERT_NAME_BLOB Issuer;  // DER of the name.
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;  // DER of the name.
};
using PCERT_INFO = CERT_INFO*;

struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;  // The whole certificate, DER.
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HANDLE hCertStore;  // Null: the certificate belongs to the verification's state.
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

// The leading members of the provider structures that callers read; the rest is not provided.
struct CRYPT_PROVIDER_CERT {
  DWORD cbStruct;
  PCCERT_CONTEXT pCert;
  BOOL fTrustedRoot;  // Set on the last element when the chain ends in a trusted root.
  BOOL fSelfSigned;
  DWORD dwError;
};

struct CRYPT_PROVIDER_SGNR {
  DWORD cbStruct;
  FILETIME sftVerifyAsOf;
  DWORD csCertChain;
  CRYPT_PROVIDER_CERT* pasCertChain;  // The signer first, its root last.
  DWORD dwError;
};

struct CRYPT_PROVIDER_DATA {
  DWORD cbStruct;
  WINTRUST_DATA* pWintrustData;
  DWORD dwError;
  DWORD csSigners;
  CRYPT_PROVIDER_SGNR* pasSigners;
};

// WTD_STATEACTION_VERIFY (or IGNORE) checks the file and returns 0 or TRUST_E_NOSIGNATURE (no
// signature, or one that cannot be read), TRUST_E_BAD_DIGEST (the bytes differ from what was
// signed), CERT_E_CHAINING (no chain to any root), CERT_E_UNTRUSTEDROOT (a chain to a root that
// is not trusted) or CERT_E_EXPIRED; a missing file gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
// VERIFY keeps the state in hWVTStateData whenever a signature was read (also on a chain error),
// until the same call with WTD_STATEACTION_CLOSE. Another action gives TRUST_E_PROVIDER_UNKNOWN,
// another union choice TRUST_E_SUBJECT_FORM_UNKNOWN, a null or short structure E_INVALIDARG.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData);
// The provider data of a kept verification; null (ERROR_INVALID_HANDLE) for another handle.
CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData);
// Signer idxSigner of the data; counter-signers are never present (null).
CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                    BOOL fCounterSigner, DWORD idxCounterSigner);
