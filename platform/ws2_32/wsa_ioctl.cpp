// WSAIoctl, as far as the media transport's UDP socket needs it.
#include "platform/ws2_32/socket_table.h"
#include "platform/ws2_32/winsock2.h"

int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer, LPVOID /*lpvOutBuffer*/,
             DWORD /*cbOutBuffer*/, LPDWORD lpcbBytesReturned, LPVOID lpOverlapped, LPVOID lpCompletionRoutine) {
  ws2_32::SocketRef entry(s);
  if (!entry) return SOCKET_ERROR;
  if (dwIoControlCode != SIO_UDP_CONNRESET || lpOverlapped != nullptr || lpCompletionRoutine != nullptr) {
    WSASetLastError(WSAEOPNOTSUPP);
    return SOCKET_ERROR;
  }
  if (entry->type != SOCK_DGRAM) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  if (lpvInBuffer == nullptr || cbInBuffer < sizeof(BOOL)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (lpcbBytesReturned != nullptr) *lpcbBytesReturned = 0;
  return 0;
}
