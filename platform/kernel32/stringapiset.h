// Code-page conversion (stringapiset.h): MultiByteToWideChar, WideCharToMultiByte.
//
// Only CP_UTF8 is provided; every other code page fails with ERROR_INVALID_PARAMETER. With flags 0
// an ill-formed UTF-8 sequence becomes U+FFFD (one per maximal subpart) and a lone surrogate
// becomes EF BF BD. MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS make such input fail with
// ERROR_NO_UNICODE_TRANSLATION instead. A size of -1 means a null-terminated input whose
// terminator is converted too. A zero output size returns the size needed; a buffer too small
// returns 0 with ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include "platform/base/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
// For CP_UTF8, lpDefaultChar and lpUsedDefaultChar must be null (ERROR_INVALID_PARAMETER otherwise).
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
