/*
 * Both fetch functions share one path: OpenHttpGetRequest splits the URL, opens session,
 * connection and request in that order, sends the GET and accepts nothing but status 200. The
 * caller then reads the body piece by piece until a read brings zero bytes. HttpGetToMemory
 * gathers the pieces in a string, while HttpDownloadToFile writes them to a ".part" file that
 * takes the destination name only once it is whole. The three handles passed by reference are the
 * only state the steps share, and the first step that fails fills the error text.
 */
#include "setup/update/http_download_client.h"

#include <array>
#include <charconv>
#include <vector>

#include "foundation/scoped_handle.h"
#include "platform/kernel32/file_durability.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// WinHttpCrackUrl's buffers, terminator included: longer parts fail the split.
constexpr DWORD kHostChars = 512;
constexpr DWORD kPathChars = 2048;
constexpr DWORD kExtraChars = 1024;
// Tested before each append, so the string never holds more than 2 * 1024 * 1024 = 2097152 bytes;
// a body of exactly that size still passes.
constexpr std::size_t kMemoryBodyLimitBytes = 2 * 1024 * 1024;
constexpr std::size_t kMemoryReadBytes = 8192;
constexpr std::size_t kFileReadBytes = 32768;
constexpr int kDownloadConnectTimeoutMs = 10000;
constexpr int kDownloadReceiveTimeoutMs = 15000;
constexpr DWORD kContentLengthChars = 64;

// char16_t and WCHAR are distinct types of the same 16 bits on Windows, so a cast is enough.
// Nothing is copied: the result lives only as long as the text it points into.
const WCHAR* W(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
const WCHAR* W(const std::u16string& text) { return W(text.c_str()); }

// Gives 0 for every header it cannot use: absent, too long for the buffer, not a plain number or
// beyond 64 bits. The value feeds the progress display alone; the size limit counts the bytes that
// really arrive.
std::uint64_t QueryContentLength(HINTERNET request) {
  std::array<char16_t, kContentLengthChars> text{};
  // In bytes, not characters: 64 * 2 = 128 going in, and the length of the text without its
  // terminator coming out, hence the division in the loop.
  DWORD bytes = sizeof(text);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  std::string digits;
  for (std::size_t i = 0; i < bytes / sizeof(char16_t) && text[i] != 0; ++i) {
    // Narrowing would turn a foreign character into another one: U+0131 cut to 0x31 would read as
    // the digit 1.
    if (text[i] > 0x7f) return 0;
    digits.push_back(static_cast<char>(text[i]));
  }
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be the number: "1500" gives 1500, but "1500, 1500" stops at the comma and
  // gives 0.
  return failure == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

// Whatever is at `path`, file or empty folder, goes; failures are ignored.
void RemovePath(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A folder under this name would block the later steps, since neither CreateFileW with
  // CREATE_ALWAYS nor MOVEFILE_REPLACE_EXISTING replaces a folder.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(W(path));
  } else {
    DeleteFileW(W(path));
  }
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // WriteFile may take less than it was given, so the loop goes on with the rest. A success that
    // wrote nothing counts as a failure, or the loop would never end.
    if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Streams the body into the open ".part" file; the error text names the first failure.
bool StreamBodyToFile(HINTERNET request, HANDLE file, std::uint64_t maxBytes, std::uint64_t total,
                      const DownloadProgressCallback& progress, std::string& error) {
  std::vector<char> buffer(kFileReadBytes);
  std::uint64_t received = 0;
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      error = "Download interrupted";
      return false;
    }
    if (read == 0) {
      // The end of the body is a success only if something came before it; HttpGetToMemory, in
      // contrast, accepts an empty body.
      if (received > 0) return true;
      error = "Downloaded file is empty";
      return false;
    }
    received += read;
    // Checked before the write, so the file never grows past the limit, and against the received
    // count, so an absent or wrong Content-Length changes nothing.
    if (received > maxBytes) {
      error = "Downloaded file exceeds size limit";
      return false;
    }
    if (!WriteAll(file, buffer.data(), read)) {
      error = "Disk write failed";
      return false;
    }
    // Called after the write and on the same thread: the count covers bytes already handed to the
    // file, and a slow callback delays the next read.
    if (progress) progress(received, total);
  }
}

}  // namespace

ParsedUrl ParseHttpUrl(const std::u16string& url) {
  std::array<WCHAR, kHostChars> host{};
  std::array<WCHAR, kPathChars> path{};
  std::array<WCHAR, kExtraChars> extra{};
  URL_COMPONENTS parts{};
  // WinHttpCrackUrl needs the structure size, and copies out just those parts that are given a
  // buffer and its length.
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = kHostChars;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = kPathChars;
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = kExtraChars;
  if (!WinHttpCrackUrl(W(url), 0, 0, &parts)) return {};
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
  ParsedUrl parsed;
  // After the split the length fields hold the characters copied, without the terminator.
  parsed.host.assign(reinterpret_cast<const char16_t*>(host.data()), parts.dwHostNameLength);
  parsed.pathAndQuery.assign(reinterpret_cast<const char16_t*>(path.data()), parts.dwUrlPathLength);
  // The split puts everything from the "?" on into the extra part: "/pkg/a.zip" and "?v=2" join
  // again to "/pkg/a.zip?v=2".
  parsed.pathAndQuery.append(reinterpret_cast<const char16_t*>(extra.data()), parts.dwExtraInfoLength);
  if (parsed.pathAndQuery.empty()) parsed.pathAndQuery = u"/";
  // The port written in the URL, or else the default of its scheme, 80 or 443.
  parsed.port = parts.nPort;
  parsed.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  parsed.valid = !parsed.host.empty();
  return parsed;
}

ScopedInternetHandle OpenWinHttpSession(const std::u16string& userAgent) {
  ScopedInternetHandle session(WinHttpOpen(W(userAgent), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
  // The automatic proxy mode needs Windows 8.1 or later; where a session cannot be opened with it,
  // the default proxy setting is tried.
  if (!session) {
    session.reset(WinHttpOpen(W(userAgent), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  return session;
}

bool OpenHttpGetRequest(const std::u16string& url, const std::u16string& userAgent, const char16_t* extraHeaders,
                        int connectTimeoutMs, int receiveTimeoutMs, ScopedInternetHandle& session,
                        ScopedInternetHandle& connection, ScopedInternetHandle& request, std::string& error) {
  const ParsedUrl parsed = ParseHttpUrl(url);
  if (!parsed.valid) {
    error = "Invalid URL";
    return false;
  }
  session = OpenWinHttpSession(userAgent);
  if (!session) {
    error = "WinHTTP init failed";
    return false;
  }
  // Set before the connection and request are made, since these inherit the session's values. The
  // connect timeout serves name lookup, connecting and sending alike. The receive timeout limits
  // each wait for data, not the whole transfer, so a long download may take longer than that.
  WinHttpSetTimeouts(session.get(), connectTimeoutMs, connectTimeoutMs, connectTimeoutMs, receiveTimeoutMs);
  connection.reset(WinHttpConnect(session.get(), W(parsed.host), parsed.port, 0));
  if (!connection) {
    error = "Connection failed";
    return false;
  }
  // The null version means HTTP/1.1. Without WINHTTP_FLAG_SECURE an https URL would be spoken in
  // clear, whatever its port.
  request.reset(WinHttpOpenRequest(connection.get(), W(u"GET"), W(parsed.pathAndQuery), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, parsed.https ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    error = "Request init failed";
    return false;
  }
  // Redirects are followed, but never from https to http: the manifest that names the package
  // hashes must not travel in clear, so such a 3xx stays the answer.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  // Must come before the request is sent, because WinHTTP follows redirects by itself while it
  // waits for the response.
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
  // The length -1 lets WinHTTP measure the zero-terminated header text itself.
  const BOOL sent = extraHeaders != nullptr
                        ? WinHttpSendRequest(request.get(), W(extraHeaders), static_cast<DWORD>(-1),
                                             WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
                        : WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                             WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) {
    error = "Network request failed (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    // An unreadable status becomes 0, which fails the next test and is reported as "HTTP 0".
    status = 0;
  }
  // Other success codes such as 204 or 206 are refused too, as they do not bring the whole
  // document.
  if (status != 200) {
    error = "HTTP " + std::to_string(status);
    return false;
  }
  return true;
}

bool HttpGetToMemory(const std::u16string& url, std::string& body, std::string& error, const std::u16string& userAgent,
                     const char16_t* extraHeaders, int connectTimeoutMs, int receiveTimeoutMs) {
  ScopedInternetHandle session, connection, request;
  if (!OpenHttpGetRequest(url, userAgent, extraHeaders, connectTimeoutMs, receiveTimeoutMs, session, connection,
                          request, error)) {
    return false;
  }
  // Not reached when the request fails to open, so in that case the caller's string keeps its old
  // content.
  body.clear();
  std::array<char, kMemoryReadBytes> buffer;
  for (;;) {
    DWORD read = 0;
    // A cut body is a failure, never a shorter document: a parser may accept a prefix.
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      body.clear();
      error = "Download interrupted";
      return false;
    }
    if (read == 0) return true;
    if (body.size() + read > kMemoryBodyLimitBytes) {
      body.clear();
      error = "Response exceeds size limit";
      return false;
    }
    body.append(buffer.data(), read);
  }
}

bool HttpDownloadToFile(const std::u16string& url, const std::u16string& destination, std::string& error,
                        const std::u16string& userAgent, std::uint64_t maxBytes,
                        const DownloadProgressCallback& progress) {
  ScopedInternetHandle session, connection, request;
  if (!OpenHttpGetRequest(url, userAgent, nullptr, kDownloadConnectTimeoutMs, kDownloadReceiveTimeoutMs, session,
                          connection, request, error)) {
    return false;
  }
  const std::uint64_t total = QueryContentLength(request.get());
  const std::u16string temp = destination + u".part";
  // An older file under the destination name goes first, so a failed download never leaves it.
  RemovePath(temp);
  RemovePath(destination);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE rather than null, so the result is
  // converted before the null test. The share mode 0 keeps others from opening the file while it
  // is written.
  ScopedHandle file(ValidHandleOrNull(
      CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) {
    error = "Could not create temporary file";
    return false;
  }
  const bool streamed = StreamBodyToFile(request.get(), file.get(), maxBytes, total, progress, error);
  // The file was opened without sharing, so it must be closed before it can be deleted or renamed.
  file.reset();
  if (!streamed) {
    DeleteFileW(W(temp));
    return false;
  }
  // Both names lie in the same folder, so this is a rename and not a copy.
  if (!MoveFileExW(W(temp), W(destination), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(W(temp));
    error = "Could not finalize downloaded file";
    return false;
  }
  return true;
}

}  // namespace brindle
