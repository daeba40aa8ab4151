// Windows socket addresses to and from the back end's neutral form.
#pragma once

#include "platform/ws2_32/winsock_backend.h"
#include "platform/ws2_32/ws2tcpip.h"

namespace ws2_32 {

ws2_32_backend::Family BackendFamily(int af);
int WindowsFamily(ws2_32_backend::Family family);
// WSAEFAULT when the length is too small for the family, WSAEAFNOSUPPORT for another family.
int AddressFromWindows(const sockaddr* name, int namelen, ws2_32_backend::SocketAddress* address);
// Writes at most *namelen bytes and sets *namelen to the full size; WSAEFAULT when too small.
int AddressToWindows(const ws2_32_backend::SocketAddress& address, sockaddr* name, int* namelen);
// The Windows size of an address of the family.
int AddressLength(ws2_32_backend::Family family);

}  // namespace ws2_32
