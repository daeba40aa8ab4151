// HttpStream over a connected Winsock socket. It does not own the socket: the connection
// thread closes it under the server's lock.
#pragma once

#include "host/http/http_stream.h"
#include "platform/ws2_32/winsock2.h"

namespace brindle {

class HttpSocketStream final : public HttpStream {
 public:
  explicit HttpSocketStream(SOCKET socket) : socket_(socket) {}
  int Receive(char* buffer, int length) override;
  int WaitForBytes() override;
  bool SetReceiveTimeout(DWORD timeoutMs) override;
  int Send(const char* data, int length) override;
  bool SendFile(HANDLE file, DWORD count, std::string_view head) override;
  void ShutdownSend() override;

 private:
  SOCKET socket_;
};

}  // namespace brindle
