// The file routes: POST "/api/files/upload" receives one file or folder per request, streamed
// to disk; GET "/api/files/download" serves a file copied on this machine by its token. Both
// serve only a device with a remote session on the same listener.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/http/http_route.h"
#include "session/session_routes.h"

namespace brindle {

void HandleUpload(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response,
                  const HttpBodyReader& readBody);
void HandleDownload(const SessionRouteContext& context, bool direct, HttpRequest& request, HttpResponse& response);

struct DownloadFile {
  std::u16string path;
  std::string name;
};
// The recent clipboard file with this token, while it is still a regular file.
std::optional<DownloadFile> FindDownloadToken(TransferContext& context, std::string_view token);
// "attachment" with the name twice: a plain ASCII fallback and the UTF-8 form (RFC 5987).
std::string AttachmentDisposition(std::string_view utf8Name);

}  // namespace brindle
