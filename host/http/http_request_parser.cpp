/*
 * Reads the head of one HTTP request from a connection, line by line, and either fills the request
 * or settles on the status that refuses it. The request line gives the method, path and query;
 * each header line is then added, or joined to an earlier one of the same name. Checks that need
 * the whole head, such as the two body framings against each other, wait for the blank line. The
 * body is left for others to read, and a refused request may be partly filled.
 */
#include "host/http/http_request_parser.h"

#include <unordered_map>

#include "foundation/text.h"
#include "host/http/http_text.h"

namespace brindle {
namespace {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kHeadTooLarge = 431;

// Maps a failed line read to the parser's result.
int LineFailure(HttpLineResult result) {
  switch (result) {
    case HttpLineResult::kTooLong: return kHeadTooLarge;
    case HttpLineResult::kBadEnding: return kBadRequest;
    case HttpLineResult::kLost:
    case HttpLineResult::kOk: break;
  }
  // A lost connection gives 0, which makes the server close without a reply. kOk ends here too,
  // but callers pass only failures.
  return 0;
}

bool ParseTarget(std::string_view target, HttpRequest& request) {
  const std::size_t question = target.find('?');
  // Splitting comes before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1"
  // gives the path "/a?b" and the pair x, 1.
  if (!PercentDecode(target.substr(0, question), false, &request.path)) return false;
  if (question == std::string_view::npos) return true;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Doubled separators add no pair: "a=1&&b" gives a with "1" and b with an empty value.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    std::string name;
    std::string value;
    if (!PercentDecode(pair.substr(0, equals), true, &name)) return false;
    if (equals != std::string_view::npos && !PercentDecode(pair.substr(equals + 1), true, &value)) return false;
    request.query.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// RFC 9112 section 3: method SP request-target SP HTTP-version, with only HTTP/1.1 taken.
bool ParseRequestLine(std::string_view line, HttpRequest& request) {
  const std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return false;
  const std::size_t secondSpace = line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  // A third space lands in this last part and fails the comparison: "GET /a b HTTP/1.1" leaves "b
  // HTTP/1.1".
  if (line.substr(secondSpace + 1) != "HTTP/1.1") return false;
  if (!IsToken(method) || target.empty() || target.front() != '/') return false;
  request.method = method;
  return ParseTarget(target, request);
}

bool HasControlByte(std::string_view value) {
  for (char c : value) {
    // Where char is signed, a byte from 0x80 up would be negative and count as a control byte; the
    // cast lets UTF-8 text pass.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
  }
  return false;
}

// RFC 9110 section 8.6: a list of equal decimal values is one value; anything else is refused.
bool ParseContentLength(std::string_view value, bool seenBefore, std::uint64_t previous, std::uint64_t* length) {
  bool first = true;
  std::uint64_t agreed = 0;
  for (;;) {
    const std::size_t comma = value.find(',');
    std::uint64_t number = 0;
    if (!ParseWholeNumber(TrimOptionalWhitespace(value.substr(0, comma)), 10, &number)) return false;
    // "5, 5" goes on with 5, while "5, 6" is refused.
    if (!first && number != agreed) return false;
    agreed = number;
    first = false;
    if (comma == std::string_view::npos) break;
    value = value.substr(comma + 1);
  }
  // Separate header lines must agree as well. The earlier value comes in as a copy because the
  // caller names the same field as the output, which is written only on success.
  if (seenBefore && agreed != previous) return false;
  *length = agreed;
  return true;
}

// RFC 9110 section 7.2 (uri-host), refusing what could change where a proxy sends the request.
bool IsValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // Colons and brackets pass, so "localhost:8080" and "[::1]:80" are both accepted.
    if (byte < 0x21 || byte == 0x7F || c == '#' || c == '/' || c == '?' || c == '@' || c == '\\') return false;
  }
  return true;
}

// Where each header name sits in request.headers while the head is parsed: a head may hold
// thousands of names, and a scan per line would cost their square. A usual head has a dozen, which
// a scan finds sooner than a hash map is built, so the map is made only once a head grows past that.
class HeaderIndex {
 public:
  explicit HeaderIndex(HttpRequest& request) : request_(request) {}
  // The returned pointer holds only until the next Append, which may move the vector's elements.
  // An empty map means that names are still found by scanning.
  std::pair<std::string, std::string>* Find(const std::string& name) {
    if (positions_.empty()) {
      for (auto& header : request_.headers) {
        if (header.first == name) return &header;
      }
      return nullptr;
    }
    const auto found = positions_.find(name);
    return found == positions_.end() ? nullptr : &request_.headers[found->second];
  }
  void Append(std::string name, std::string value) {
    request_.headers.emplace_back(std::move(name), std::move(value));
    if (!positions_.empty()) {
      // The map keeps positions rather than pointers, so it stays right when the vector grows.
      positions_.emplace(request_.headers.back().first, request_.headers.size() - 1);
    } else if (request_.headers.size() > kScannedHeaders) {
      // The 33rd header gets here and indexes all 33 at once; later ones are added singly above.
      for (std::size_t i = 0; i < request_.headers.size(); ++i) positions_.emplace(request_.headers[i].first, i);
    }
  }

 private:
  static constexpr std::size_t kScannedHeaders = 32;
  HttpRequest& request_;
  std::unordered_map<std::string, std::size_t> positions_;
};

int ParseHead(HttpConnection& connection, HttpRequest& request) {
  connection.ClearRequestDeadline();
  connection.SetReceiveTimeout(connection.timeouts().idleMs);
  if (!connection.WaitForRequestStart()) return 0;
  // The head's time starts only once its first byte is there, so a connection idling between
  // requests does not use it up.
  connection.SetRequestDeadline(connection.timeouts().headMs);

  std::size_t budget = kHttpHeadBudgetBytes;
  std::string line;
  HttpLineResult lineResult = connection.ReadHttpLine(budget, &line);
  if (lineResult != HttpLineResult::kOk) return LineFailure(lineResult);
  if (!ParseRequestLine(line, request)) return kBadRequest;

  bool seenContentLength = false;
  HeaderIndex index(request);
  for (;;) {
    lineResult = connection.ReadHttpLine(budget, &line);
    if (lineResult != HttpLineResult::kOk) return LineFailure(lineResult);
    if (line.empty()) break;
    std::string name;
    std::string value;
    if (!ParseHeaderLine(line, &name, &value)) return kBadRequest;
    if (name == "content-length") {
      if (!ParseContentLength(value, seenContentLength, request.contentLength, &request.contentLength)) {
        return kBadRequest;
      }
      // The agreed number is stored instead of the received text, so "5, 5" is kept as "5". A
      // repeated line has passed the comparison by now and adds nothing.
      if (!seenContentLength) index.Append(std::move(name), std::to_string(request.contentLength));
      seenContentLength = true;
      continue;
    }
    auto* existing = index.Find(name);
    if (existing == nullptr) {
      index.Append(std::move(name), std::move(value));
    } else if (name == "host" || name == "transfer-encoding") {
      return kBadRequest;  // RFC 9112 sections 3.2 and 6.1: one of each, or the framing is ambiguous
    } else {
      existing->second += ", ";
      existing->second += value;
    }
  }

  if (const auto* host = index.Find("host"); host != nullptr && !IsValidHost(host->second)) return kBadRequest;
  // This has to follow the loop, since Content-Length may arrive after Transfer-Encoding.
  if (const auto* encoding = index.Find("transfer-encoding"); encoding != nullptr) {
    // RFC 9112 section 6.3: both framings together are a smuggling attempt; only "chunked" is spoken.
    if (seenContentLength || ToLowerAscii(encoding->second) != "chunked") return kBadRequest;
  }
  return kOk;
}

}  // namespace

bool ParseHeaderLine(std::string_view line, std::string* name, std::string* value) {
  // The first colon divides the line, so "Host: a:80" gives "host" and "a:80". Lowercasing the
  // name is what lets the head parser compare names exactly. Neither output is touched when the
  // line is refused.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view rawName = line.substr(0, colon);
  if (!IsToken(rawName)) return false;  // also refuses a space before the colon and line folding
  const std::string_view rawValue = TrimOptionalWhitespace(line.substr(colon + 1));
  if (HasControlByte(rawValue)) return false;
  *name = ToLowerAscii(std::string(rawName));
  *value = rawValue;
  return true;
}

int ParseHttpRequest(HttpConnection& connection, HttpRequest& request) {
  const int result = ParseHead(connection, request);
  // ParseHead returns from many places; clearing here covers them all, so the head's deadline
  // cannot cut off the body or the reply.
  connection.ClearRequestDeadline();
  return result;
}

bool HasConnectionClose(const HttpRequest& request) {
  const std::string value = ToLowerAscii(GetRequestHeader(request, "connection"));
  // Views into value, which must outlive the loop. Whole list elements are compared: "keep-alive,
  // Close" matches at its second element, while "closed" does not.
  std::string_view rest = value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (TrimOptionalWhitespace(rest.substr(0, comma)) == "close") return true;
    if (comma == std::string_view::npos) return false;
    rest = rest.substr(comma + 1);
  }
}

}  // namespace brindle
