/*
 * Serves one recently copied file to a browser that holds its token. HandleDownload demands a live
 * session from the caller, turns the token into a path and name, opens the path as the session
 * user and passes the open handle to the reply. The lookup returns copies, so the clipboard lock
 * is free again before the file is opened or sent. Failed impersonation is answered with 500, an
 * unknown token or unusable file with 404.
 */
#include <cstdio>
#include <mutex>

#include "foundation/file_system.h"
#include "host/http/http_file_reply.h"
#include "host/http/http_json_reply.h"
#include "platform/windows.h"
#include "session/transfer/session_caller.h"
#include "session/transfer/session_user.h"
#include "session/transfer/transfer_routes.h"

namespace brindle {
namespace {

constexpr const char* kNotAvailable = "File is no longer available.";

// The characters that stand for themselves in the encoded file name; all other bytes are
// percent-escaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Opened as the session user, never through a link put in the file's place, and only when it
// is a regular file: the host's own rights must not reach what the user cannot read.
ScopedHandle OpenDownloadAsUser(const std::u16string& path, std::string& error) {
  ScopedSessionImpersonation impersonation(true);
  if (!impersonation.state().ok) {
    error = impersonation.state().error;
    return ScopedHandle();
  }
  // Access is checked at opening, so the handle stays readable after the impersonation ends.
  // Sharing only reads keeps others from writing to or deleting the file while it is open.
  ScopedHandle file(ValidHandleOrNull(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
  BY_HANDLE_FILE_INFORMATION info{};
  constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  // The error text stays empty here: that is how the caller tells this case from failed
  // impersonation.
  if (!file || !GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & kNotRegular) != 0) {
    return ScopedHandle();
  }
  return file;
}

}  // namespace

std::optional<DownloadFile> FindDownloadToken(TransferContext& context, std::string_view token) {
  std::lock_guard lock(context.clipboardMutex);
  for (const auto& entry : context.recentClipboardFiles) {
    if (entry.token != token) continue;
    // The first match decides, even when its file is gone. The file can still change after this
    // test, so OpenDownloadAsUser repeats it on the open handle.
    if (!IsRegularFile(entry.path) || IsReparsePoint(entry.path)) return std::nullopt;
    return DownloadFile{entry.path, entry.name};
  }
  return std::nullopt;
}

std::string AttachmentDisposition(std::string_view utf8Name) {
  std::string plain;
  std::string encoded;
  for (const char c : utf8Name) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte: "é" (C3 A9) becomes "__" in the plain name and "%C3%A9" in the encoded
    // one. Quotes and backslashes would break the quoted string.
    plain.push_back(byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7F ? '_' : c);
    if (IsUnreserved(byte)) {
      encoded.push_back(c);
    } else {
      // Room for '%', two digits and the closing zero.
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", byte);
      encoded += escape;
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void HandleDownload(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response) {
  std::string clientAddress;
  if (!RequireSessionCaller(context, direct, request, response, clientAddress)) return;
  const std::string token = GetQueryParam(request, "token");
  const auto file = token.empty() ? std::nullopt : FindDownloadToken(context.transfer, token);
  if (!file) {
    SendJsonError(response, kNotAvailable, 404);
    return;
  }
  std::string error;
  ScopedHandle opened = OpenDownloadAsUser(file->path, error);
  if (!error.empty()) {
    SendJsonError(response, error, 500);
    return;
  }
  if (!SendFileResponse(response, std::move(opened), "application/octet-stream")) {
    SendJsonError(response, kNotAvailable, 404);
    return;
  }
  // Set only after the file reply has succeeded, so the JSON errors above go out without these
  // headers.
  SetResponseHeader(response, "X-Frame-Options", "DENY");
  SetResponseHeader(response, "Content-Disposition", AttachmentDisposition(file->name));
}

}  // namespace brindle
