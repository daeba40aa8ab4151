/*
 * Cuts a URL into views over the caller's own text, so parsing copies nothing. WinHttpCrackUrl
 * finds the scheme, then the authority, then the path and extra information, while SplitHostPort
 * takes the port off the host. Deliver then hands each piece out in the form its pointer and
 * length pair asks for. A URL that fails to parse leaves the output structure untouched, but a
 * short buffer is noticed only during delivery, when other components may already be written.
 */
#include "platform/winhttp/winhttp_crack_url.h"

#include <algorithm>
#include <string_view>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/winhttp/winhttp.h"

namespace {

using WideView = std::basic_string_view<WCHAR>;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Only text is folded to lower case, so ascii must be passed in lower case: "HTTPS" matches
// "https".
bool EqualsAscii(WideView text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    WCHAR c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    if (c != static_cast<WCHAR>(ascii[i])) return false;
  }
  return true;
}

// Where the caller wants a component: a pointer into the URL, a copy, or nothing.
bool Deliver(WideView part, LPWSTR& buffer, DWORD& length) {
  if (length == 0) return true;
  if (buffer == nullptr) {
    buffer = const_cast<LPWSTR>(part.data());
    length = static_cast<DWORD>(part.size());
    return true;
  }
  // A 4-character part needs a length of 5. Given 4, nothing is copied and length becomes 5; on
  // success it becomes 4.
  if (part.size() + 1 > length) {
    length = static_cast<DWORD>(part.size() + 1);
    return false;
  }
  std::copy(part.begin(), part.end(), buffer);
  buffer[part.size()] = 0;
  length = static_cast<DWORD>(part.size());
  return true;
}

// "host", "host:port" or "[v6]:port"; false for a port that is not a number up to 65535.
bool SplitHostPort(WideView hostPort, WideView& host, int& port) {
  port = -1;
  std::size_t colon = hostPort.rfind(u':');
  const std::size_t bracket = hostPort.rfind(u']');
  // A colon before the closing bracket belongs to the IPv6 address: "[::1]" has no port,
  // "[::1]:8080" splits at the last colon. The host keeps its brackets.
  if (colon != WideView::npos && (bracket == WideView::npos || colon > bracket)) {
    const WideView digits = hostPort.substr(colon + 1);
    host = hostPort.substr(0, colon);
    // "host:" is accepted and leaves port at -1, so the scheme's default applies.
    if (digits.empty()) return true;
    // At most five digits keep value within 99999, far from overflow; "000080" is refused for its
    // length.
    if (digits.size() > 5) return false;
    int value = 0;
    for (WCHAR c : digits) {
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
  }
  host = hostPort;
  return true;
}

}  // namespace

BOOL WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTS lpUrlComponents) {
  if (pwszUrl == nullptr || lpUrlComponents == nullptr || lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTS) ||
      dwFlags != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const WideView url = dwUrlLength == 0 ? WideView(pwszUrl) : WideView(pwszUrl, dwUrlLength);
  const std::size_t schemeEnd = url.find(u"://");
  if (schemeEnd == WideView::npos || schemeEnd == 0) return Fail(ERROR_WINHTTP_INVALID_URL);
  const WideView scheme = url.substr(0, schemeEnd);
  INTERNET_SCHEME schemeId = 0;
  if (EqualsAscii(scheme, "http")) {
    schemeId = INTERNET_SCHEME_HTTP;
  } else if (EqualsAscii(scheme, "https")) {
    schemeId = INTERNET_SCHEME_HTTPS;
  } else {
    return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }

  const WideView rest = url.substr(schemeEnd + 3);
  // npos is the largest size_t, so min turns "not found" into the end of the text.
  const std::size_t authorityEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
  const WideView authority = rest.substr(0, authorityEnd);
  const WideView afterAuthority = rest.substr(authorityEnd);
  WideView userInfo = authority.substr(0, 0);
  WideView hostPort = authority;
  // The last "@" ends the user information, but the first colon splits it: "u:p:q@h" gives user
  // "u" and password "p:q".
  if (const std::size_t at = authority.rfind(u'@'); at != WideView::npos) {
    userInfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
  }
  WideView user = userInfo, password = userInfo.substr(userInfo.size());
  if (const std::size_t colon = userInfo.find(u':'); colon != WideView::npos) {
    user = userInfo.substr(0, colon);
    password = userInfo.substr(colon + 1);
  }
  WideView host;
  int port = -1;
  if (!SplitHostPort(hostPort, host, port) || host.empty()) return Fail(ERROR_WINHTTP_INVALID_URL);
  const std::size_t extraStart = std::min(afterAuthority.find_first_of(u"?#"), afterAuthority.size());
  const WideView path = afterAuthority.substr(0, extraStart);
  const WideView extra = afterAuthority.substr(extraStart);

  URL_COMPONENTS& out = *lpUrlComponents;
  // The non-short-circuit & runs every Deliver, so one failed call reports the needed size of each
  // short buffer; && would stop at the first.
  const bool fits = Deliver(scheme, out.lpszScheme, out.dwSchemeLength) &
                    Deliver(host, out.lpszHostName, out.dwHostNameLength) &
                    Deliver(user, out.lpszUserName, out.dwUserNameLength) &
                    Deliver(password, out.lpszPassword, out.dwPasswordLength) &
                    Deliver(path, out.lpszUrlPath, out.dwUrlPathLength) &
                    Deliver(extra, out.lpszExtraInfo, out.dwExtraInfoLength);
  if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
  out.nScheme = schemeId;
  // An explicit port 0 is kept, because only -1 stands for no port.
  out.nPort = static_cast<WORD>(port >= 0 ? port
                                          : (schemeId == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                                               : INTERNET_DEFAULT_HTTP_PORT));
  return TRUE;
}
