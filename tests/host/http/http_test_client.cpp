#include "tests/host/http/http_test_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "foundation/text.h"

namespace brindle::test {

RunningServer::RunningServer(const std::function<void(HttpServer&)>& configure, const HttpTimeouts& timeouts) {
  server_.SetTimeouts(timeouts);
  configure(server_);
  port_ = server_.Listen("127.0.0.1", 0);
  if (port_ > 0) runner_ = std::thread([this] { server_.Run(); });
}

RunningServer::~RunningServer() { StopAndJoin(); }

std::chrono::milliseconds RunningServer::StopAndJoin() {
  const auto start = std::chrono::steady_clock::now();
  server_.Stop();
  if (runner_.joinable()) runner_.join();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

RawClient::RawClient(int port, DWORD timeoutMs) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
  setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
  if (port != 0) Connect(port);
}

bool RawClient::Connect(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<USHORT>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = socket_ != INVALID_SOCKET &&
               connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  return connected_;
}

RawClient::~RawClient() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawClient::HalfClose() { shutdown(socket_, SD_SEND); }

std::string RawClient::ReadAll(bool* closed) {
  std::string received;
  char buffer[16384];
  for (;;) {
    const int got = recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      if (closed != nullptr) *closed = got == 0 || WSAGetLastError() == WSAECONNRESET;
      return received;
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string RawClient::ReadAtLeast(std::size_t count) {
  std::string received;
  char buffer[16384];
  while (received.size() < count) {
    const int got = recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

std::string RawClient::ReadResponse() {
  std::string received;
  char buffer[16384];
  for (;;) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      const auto replies = ParseResponses(received);
      if (!replies.empty() && replies.back().status >= 200) {
        const std::size_t length =
            static_cast<std::size_t>(std::atoll(replies.back().Header("Content-Length").c_str()));
        if (replies.back().body.size() == length) return received;
      }
    }
    const int got = recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string Exchange(int port, std::string_view bytes, bool* closed) {
  RawClient client(port);
  if (!client.connected()) return {};
  client.Send(bytes);
  client.HalfClose();
  return client.ReadAll(closed);
}

std::string ParsedResponse::Header(std::string_view name) const {
  const std::string lowered = ToLowerAscii(std::string(name));
  for (const auto& header : headers) {
    if (ToLowerAscii(header.first) == lowered) return header.second;
  }
  return {};
}

bool ParsedResponse::HasHeader(std::string_view name) const {
  const std::string lowered = ToLowerAscii(std::string(name));
  for (const auto& header : headers) {
    if (ToLowerAscii(header.first) == lowered) return true;
  }
  return false;
}

std::vector<ParsedResponse> ParseResponses(std::string_view raw, const std::vector<bool>& headOnly) {
  std::vector<ParsedResponse> responses;
  std::size_t finalReplies = 0;
  while (!raw.empty()) {
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) break;
    ParsedResponse response;
    std::string_view head = raw.substr(0, headEnd + 2);
    raw.remove_prefix(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    response.statusLine = head.substr(0, lineEnd);
    if (response.statusLine.size() >= 12) response.status = std::atoi(response.statusLine.substr(9, 3).c_str());
    head.remove_prefix(lineEnd + 2);
    while (!head.empty()) {
      lineEnd = head.find("\r\n");
      const std::string_view line = head.substr(0, lineEnd);
      head.remove_prefix(lineEnd + 2);
      const std::size_t colon = line.find(": ");
      if (colon != std::string_view::npos) {
        response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
      }
    }
    if (response.status >= 200) {
      const bool noBody = finalReplies < headOnly.size() && headOnly[finalReplies];
      ++finalReplies;
      if (!noBody) {
        const std::size_t length = static_cast<std::size_t>(std::atoll(response.Header("Content-Length").c_str()));
        response.body = raw.substr(0, length);
        raw.remove_prefix(std::min(length, raw.size()));
      }
    }
    responses.push_back(std::move(response));
  }
  return responses;
}

}  // namespace brindle::test
