// Splitting URLs (winhttp.h): WinHttpCrackUrl.
//
// Behaviour kept from Windows:
//   - Only http and https are recognised (ERROR_WINHTTP_UNRECOGNIZED_SCHEME otherwise); a URL
//     without "://", with an empty host or a port that is not a number up to 65535 is
//     ERROR_WINHTTP_INVALID_URL. A URL without a port gets 80 or 443.
//   - Per component: a null pointer with a non-zero length asks for a pointer into the URL
//     (length without terminator); a buffer receives a terminated copy, its length in characters
//     counting the terminator (too small: ERROR_INSUFFICIENT_BUFFER); length 0 skips it.
//   - The extra information starts at the first "?" or "#" after the host and runs to the end.
//   - dwFlags must be 0 here (no ICU_DECODE or ICU_ESCAPE); dwUrlLength 0 means terminated text.
#pragma once

#include "platform/base/win_types.h"

using INTERNET_SCHEME = int;
constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTP = 1;
constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTPS = 2;

constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;

struct URL_COMPONENTS {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  WORD nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
using URL_COMPONENTSW = URL_COMPONENTS;
using LPURL_COMPONENTS = URL_COMPONENTS*;

BOOL WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTS lpUrlComponents);
