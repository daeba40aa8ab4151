// Opened hash providers (bcrypt.h): BCryptOpenAlgorithmProvider, BCryptCloseAlgorithmProvider and
// BCryptGetProperty, for callers that open "SHA256" or "SHA1" by name and size the hash object
// themselves.
//
// An opened provider is the algorithm's pseudo-handle (usable wherever CNG takes one); closing it
// releases nothing. BCryptGetProperty answers BCRYPT_OBJECT_LENGTH and BCRYPT_HASH_LENGTH as a
// ULONG: a null buffer asks for the size (success), a too small one is STATUS_BUFFER_TOO_SMALL,
// another property STATUS_NOT_SUPPORTED. Another algorithm name, an implementation or flags:
// STATUS_NOT_FOUND.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"

inline constexpr WCHAR BCRYPT_SHA1_ALGORITHM[] = u"SHA1";
inline constexpr WCHAR BCRYPT_SHA256_ALGORITHM[] = u"SHA256";
inline constexpr WCHAR BCRYPT_OBJECT_LENGTH[] = u"ObjectLength";
inline constexpr WCHAR BCRYPT_HASH_LENGTH[] = u"HashDigestLength";

// What BCRYPT_OBJECT_LENGTH reports: a caller's hash object buffer must hold at least this.
constexpr ULONG kBcryptHashObjectBytes = 64;

NTSTATUS BCryptOpenAlgorithmProvider(PVOID* phAlgorithm, LPCWSTR pszAlgId, LPCWSTR pszImplementation, ULONG dwFlags);
NTSTATUS BCryptCloseAlgorithmProvider(PVOID hAlgorithm, ULONG dwFlags);
NTSTATUS BCryptGetProperty(PVOID hObject, LPCWSTR pszProperty, UCHAR* pbOutput, ULONG cbOutput, ULONG* pcbResult,
                           ULONG dwFlags);
