#include "host/http/http_body_reader.h"

#include <algorithm>
#include <string_view>

#include "host/http/http_request_parser.h"
#include "host/http/http_text.h"

namespace brindle {
namespace {

// RFC 9112 section 7.1.1: chunk-ext = *( BWS ";" BWS chunk-ext-name [ BWS "=" BWS chunk-ext-val ] ).
// Only the bytes are checked: visible ASCII, space, tab and obs-text, with quoted strings closed.
bool IsValidChunkExtension(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\t' && (byte < 0x20 || byte == 0x7F)) return false;
    if (!quoted) {
      if (byte == '"') quoted = true;
    } else if (byte == '\\') {
      if (++i == text.size()) return false;
      const auto escaped = static_cast<unsigned char>(text[i]);
      if (escaped != '\t' && (escaped < 0x20 || escaped == 0x7F)) return false;
    } else if (byte == '"') {
      quoted = false;
    }
  }
  return !quoted;
}

bool ParseChunkSize(std::string_view line, std::uint64_t* size) {
  const std::size_t semicolon = line.find(';');
  std::string_view digits = line.substr(0, semicolon);
  digits.remove_prefix(std::min(digits.find_first_not_of(" \t"), digits.size()));
  if (!ParseWholeNumber(digits, 16, size)) return false;
  return semicolon == std::string_view::npos || IsValidChunkExtension(line.substr(semicolon + 1));
}

}  // namespace

bool ReadFixedBody(HttpConnection& connection, std::uint64_t length, const HttpBodySink& sink) {
  while (length > 0) {
    if (connection.Unread().empty() && !connection.FillRecvBuffer()) return false;
    const std::string_view unread = connection.Unread();
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(unread.size(), length));
    if (!sink(unread.data(), piece)) return false;
    connection.Consume(piece);
    length -= piece;
  }
  return true;
}

bool ReadChunkedBody(HttpConnection& connection, const HttpBodySink& sink) {
  std::string line;
  for (;;) {
    std::size_t budget = kHttpChunkLineBudgetBytes;
    if (connection.ReadHttpLine(budget, &line) != HttpLineResult::kOk) return false;
    std::uint64_t size = 0;
    if (!ParseChunkSize(line, &size)) return false;
    if (size == 0) {
      // The trailer section shares what is left of the last chunk line's budget.
      for (;;) {
        if (connection.ReadHttpLine(budget, &line) != HttpLineResult::kOk) return false;
        if (line.empty()) return true;
        std::string name;
        std::string value;
        if (!ParseHeaderLine(line, &name, &value)) return false;
      }
    }
    if (!ReadFixedBody(connection, size, sink)) return false;
    std::size_t endBudget = 2;  // exactly CR LF after the chunk data
    if (connection.ReadHttpLine(endBudget, &line) != HttpLineResult::kOk || !line.empty()) return false;
  }
}

bool HttpRequestBody::Read(const HttpBodySink& sink) {
  if (attempted_) return succeeded_;
  attempted_ = true;
  if (HasRequestHeader(request_, "expect")) {
    // RFC 9110 section 10.1.1: the client waits for this before it sends the body.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!connection_.SendAll(kContinue.data(), kContinue.size())) return false;
  }
  if (HasRequestHeader(request_, "transfer-encoding")) {
    succeeded_ = ReadChunkedBody(connection_, sink);
  } else {
    succeeded_ = ReadFixedBody(connection_, request_.contentLength, sink);
  }
  return succeeded_;
}

HttpBodySink AppendToRequestBody(HttpRequest& request) {
  return [&request](const char* bytes, std::size_t length) {
    request.body.append(bytes, length);
    return true;
  };
}

}  // namespace brindle
