// WinHTTP (winhttp.h): WinHttpOpen, WinHttpSetTimeouts, WinHttpConnect, WinHttpOpenRequest,
// WinHttpSetOption (WINHTTP_OPTION_DISABLE_FEATURE), WinHttpAddRequestHeaders,
// WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders, WinHttpQueryDataAvailable,
// WinHttpReadData, WinHttpCloseHandle, WinHttpCrackUrl (winhttp_crack_url.h). Synchronous use only (no WINHTTP_FLAG_ASYNC).
//
// Behaviour kept from Windows:
//   - A session is safe for concurrent requests; a request handle is used by one thread at a
//     time. Kept-alive connections are reused by later requests of the same connection handle.
//   - Proxies: WINHTTP_ACCESS_TYPE_NO_PROXY (and the default configuration, which is direct)
//     never read the environment's proxy variables.
//   - WINHTTP_FLAG_SECURE checks the server's chain and name against the system CA bundle plus
//     the machine model's folder "trusted-roots" (PEM files), where tests put their own CA; any
//     failure is ERROR_WINHTTP_SECURE_FAILURE.
//   - Redirects are followed (never from HTTPS to HTTP) unless WINHTTP_DISABLE_REDIRECTS is set,
//     in which case the 3xx answer itself is the response. WINHTTP_OPTION_REDIRECT_POLICY: NEVER
//     is the same as disabling them, ALWAYS also follows HTTPS to HTTP; a redirect the policy
//     refuses leaves the 3xx answer as the response.
//   - A name under ".invalid" (RFC 6761 section 6.4) is looked up only in /etc/hosts, never in
//     DNS; without an entry it is ERROR_WINHTTP_NAME_NOT_RESOLVED.
//   - Time-outs: resolve and connect bound the connection set-up (TLS handshake included), send
//     bounds writing the request, receive bounds each wait for response bytes. 0 or -1 is
//     infinite. Expiry is ERROR_WINHTTP_TIMEOUT.
// Every failure returns FALSE (or null) with the documented error in GetLastError.
#pragma once

#include "platform/base/win_types.h"
#include "platform/winhttp/winhttp_crack_url.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr DWORD WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY = 4;  // Direct here: the machine has no proxy set up.
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr
#define WINHTTP_HEADER_NAME_BY_INDEX nullptr
#define WINHTTP_NO_HEADER_INDEX nullptr

constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

constexpr DWORD WINHTTP_OPTION_DISABLE_FEATURE = 63;
constexpr DWORD WINHTTP_DISABLE_COOKIES = 0x00000001;
constexpr DWORD WINHTTP_DISABLE_REDIRECTS = 0x00000002;
constexpr DWORD WINHTTP_DISABLE_AUTHENTICATION = 0x00000004;
constexpr DWORD WINHTTP_DISABLE_KEEP_ALIVE = 0x00000008;
constexpr DWORD WINHTTP_OPTION_REDIRECT_POLICY = 88;
constexpr DWORD WINHTTP_OPTION_REDIRECT_POLICY_NEVER = 0;
constexpr DWORD WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP = 1;
constexpr DWORD WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS = 2;

constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

constexpr DWORD WINHTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD WINHTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD WINHTTP_QUERY_LOCATION = 33;
constexpr DWORD WINHTTP_QUERY_CUSTOM = 65535;
constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

constexpr DWORD ERROR_WINHTTP_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_WINHTTP_INVALID_OPTION = 12009;
constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

// dwFlags must be 0 (no WINHTTP_FLAG_ASYNC). ERROR_INVALID_PARAMETER for another access type or
// flag.
HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags);
// On a session the values apply to connections and requests opened afterwards; on a request to
// that request. ERROR_INVALID_PARAMETER for a value below -1.
BOOL WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                        int nReceiveTimeout);
// No network traffic yet. INTERNET_DEFAULT_PORT picks 80 or 443 at WinHttpOpenRequest.
HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD dwReserved);
// pwszVerb null is "GET"; pwszVersion, pwszReferrer and ppwszAcceptTypes are accepted and unused.
HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName, LPCWSTR pwszVersion,
                             LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes, DWORD dwFlags);
// WINHTTP_OPTION_DISABLE_FEATURE (a DWORD of WINHTTP_DISABLE_*) or WINHTTP_OPTION_REDIRECT_POLICY
// on a request before it is sent; other options: ERROR_WINHTTP_INVALID_OPTION.
BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
// "Name: value" lines separated by CR LF; dwHeadersLength (DWORD)-1 means null-terminated.
BOOL WinHttpAddRequestHeaders(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers);
// The whole body is lpOptional (dwTotalLength must equal dwOptionalLength). Returns once the
// connection is up and the request written.
BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext);
// Waits for the final response head. ERROR_WINHTTP_INCORRECT_HANDLE_STATE before a send.
BOOL WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved);
// With WINHTTP_QUERY_FLAG_NUMBER lpBuffer is a DWORD; else it receives wide text and
// *lpdwBufferLength is in bytes (ERROR_INSUFFICIENT_BUFFER with the size needed, terminator
// included). A missing header: ERROR_WINHTTP_HEADER_NOT_FOUND. lpdwIndex must be null.
BOOL WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                         LPDWORD lpdwBufferLength, LPDWORD lpdwIndex);
// Waits until body bytes are buffered or the body ended (0).
BOOL WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable);
// Blocks until some bytes arrive; *lpdwNumberOfBytesRead is 0 at the end of the body.
BOOL WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead);
// Closing a session or connection leaves its open requests usable until they are closed.
BOOL WinHttpCloseHandle(HINTERNET hInternet);
