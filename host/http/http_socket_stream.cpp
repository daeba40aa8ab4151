/*
 * Maps each stream operation onto one blocking Winsock call on the connected socket and passes the
 * result on without retrying or looping.
 */
#include "host/http/http_socket_stream.h"

#include "platform/ws2_32/mswsock.h"

namespace brindle {

int HttpSocketStream::Receive(char* buffer, int length) { return recv(socket_, buffer, length, 0); }

int HttpSocketStream::WaitForBytes() {
  // The peeked byte stays queued for the next Receive, and the receive time-out applies here too.
  char byte = 0;
  return recv(socket_, &byte, 1, MSG_PEEK);
}

bool HttpSocketStream::SetReceiveTimeout(DWORD timeoutMs) {
  return setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                    sizeof(timeoutMs)) == 0;
}

int HttpSocketStream::Send(const char* data, int length) { return send(socket_, data, length, 0); }

bool HttpSocketStream::SendFile(HANDLE file, DWORD count, std::string_view head) {
  // The head is only pointed to, so its text must outlive this call.
  TRANSMIT_FILE_BUFFERS buffers{const_cast<char*>(head.data()), static_cast<DWORD>(head.size()), nullptr, 0};
  return TransmitFile(socket_, file, count, 0, nullptr, head.empty() ? nullptr : &buffers, 0) != FALSE;
}

void HttpSocketStream::ShutdownSend() { shutdown(socket_, SD_SEND); }

}  // namespace brindle
