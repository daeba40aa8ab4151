#include "host/http/http_response_writer.h"

#include <string>

#include "host/http/http_file_reply.h"
#include "host/http/http_text.h"

namespace brindle {
namespace {

bool HasHeaderIgnoringCase(const HttpResponse& response, std::string_view name) {
  for (const auto& header : response.headers) {
    if (EqualsIgnoringAsciiCase(header.first, name)) return true;
  }
  return false;
}

// A CR or LF inside a name or value would let text from a handler (a file name, say) start a
// header or a body of its own (response splitting); such bytes are dropped.
void AppendHeaderText(std::string& head, std::string_view text) {
  constexpr std::string_view kUnsafe("\r\n\0", 3);
  if (text.find_first_of(kUnsafe) == std::string_view::npos) {
    head += text;  // the usual case, in one copy
    return;
  }
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') head.push_back(c);
  }
}

// `room` more bytes are reserved behind the head, for a small body sent with it.
std::string BuildHead(const HttpResponse& response, std::size_t room) {
  std::size_t size = 16 + room;  // status line and the final CR LF
  for (const auto& header : response.headers) size += header.first.size() + header.second.size() + 4;
  std::string head;
  head.reserve(size);
  head += "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += " \r\n";
  for (const auto& header : response.headers) {
    AppendHeaderText(head, header.first);
    head += ": ";
    AppendHeaderText(head, header.second);
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

// The head leaves with the first piece of the file, in one send: two would meet Nagle's delay
// against the peer's delayed ACK on a reused connection.
bool SendFileBody(HttpConnection& connection, const HttpResponse& response, const std::string& head) {
  if (response.contentLength == 0) return connection.SendAll(head.data(), head.size());
  std::string_view pending = head;
  return ForEachFilePiece(response.contentLength, response.cancelFlag, [&](DWORD piece) {
    const bool sent = connection.stream().SendFile(response.bodyFile->get(), piece, pending);
    pending = {};
    return sent;
  });
}

}  // namespace

bool WriteHttpResponse(HttpConnection& connection, HttpResponse& response, bool headOnly, bool close) {
  if (!HasHeaderIgnoringCase(response, "cache-control")) SetResponseHeader(response, "Cache-Control", "no-store");
  SetResponseHeader(response, "X-Content-Type-Options", "nosniff");
  SetResponseHeader(response, "X-Frame-Options", "DENY");
  const bool streamed = static_cast<bool>(response.contentProvider);
  const std::uint64_t length = streamed ? response.contentLength : response.body.size();
  SetResponseHeader(response, "Content-Length", std::to_string(length));
  if (close) SetResponseHeader(response, "Connection", "close");

  const bool smallBody = !headOnly && !streamed && response.body.size() <= kHttpSendPieceBytes;
  std::string head = BuildHead(response, smallBody ? response.body.size() : 0);
  if (headOnly) return connection.SendAll(head.data(), head.size());
  if (!streamed) {
    // One send for head and a small body: two would meet Nagle's delay against the peer's delayed ACK.
    if (smallBody) {
      head += response.body;
      return connection.SendAll(head.data(), head.size());
    }
    return connection.SendAll(head.data(), head.size()) &&
           connection.SendAll(response.body.data(), response.body.size());
  }
  if (response.bodyFile) return SendFileBody(connection, response, head);
  if (!connection.SendAll(head.data(), head.size())) return false;
  std::uint64_t sent = 0;
  const HttpBodySink sendBodyPiece = [&](const char* bytes, std::size_t count) {
    // More bytes than announced would be read as the start of the next reply.
    if (count > length - sent) return false;
    sent += count;
    return connection.SendAll(bytes, count);
  };
  // Fewer bytes than announced leave the peer waiting: the connection must end.
  return response.contentProvider(sendBodyPiece) && sent == length;
}

void LingeringClose(HttpConnection& connection) {
  HttpStream& stream = connection.stream();
  stream.ShutdownSend();
  const DWORD lingerMs = connection.timeouts().lingerMs;
  if (!connection.SetReceiveTimeout(lingerMs)) return;
  const ULONGLONG end = GetTickCount64() + lingerMs;
  char drain[8192];
  while (GetTickCount64() < end) {
    if (stream.Receive(drain, sizeof(drain)) <= 0) break;
  }
}

}  // namespace brindle
