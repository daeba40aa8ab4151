#include "host/http/http_socket_stream.h"

namespace brindle {

int HttpSocketStream::Receive(char* buffer, int length) { return recv(socket_, buffer, length, 0); }

bool HttpSocketStream::SetReceiveTimeout(DWORD timeoutMs) {
  return setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                    sizeof(timeoutMs)) == 0;
}

int HttpSocketStream::Send(const char* data, int length) { return send(socket_, data, length, 0); }

void HttpSocketStream::ShutdownSend() { shutdown(socket_, SD_SEND); }

}  // namespace brindle
