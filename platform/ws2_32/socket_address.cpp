#include "platform/ws2_32/socket_address.h"

#include <cstring>

namespace ws2_32 {

using ws2_32_backend::Family;
using ws2_32_backend::SocketAddress;

Family BackendFamily(int af) {
  return af == AF_INET ? Family::kInet : af == AF_INET6 ? Family::kInet6 : Family::kUnspecified;
}

int WindowsFamily(Family family) {
  return family == Family::kInet ? AF_INET : family == Family::kInet6 ? AF_INET6 : AF_UNSPEC;
}

int AddressLength(Family family) {
  return family == Family::kInet ? static_cast<int>(sizeof(sockaddr_in))
         : family == Family::kInet6 ? static_cast<int>(sizeof(sockaddr_in6))
                                    : 0;
}

int AddressFromWindows(const sockaddr* name, int namelen, SocketAddress* address) {
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return WSAEFAULT;
  const Family family = BackendFamily(name->sa_family);
  if (family == Family::kUnspecified) return WSAEAFNOSUPPORT;
  if (namelen < AddressLength(family)) return WSAEFAULT;
  *address = SocketAddress{};
  address->family = family;
  if (family == Family::kInet) {
    sockaddr_in in;
    std::memcpy(&in, name, sizeof(in));
    address->portNetworkOrder = in.sin_port;
    std::memcpy(address->ip, &in.sin_addr.s_addr, 4);
  } else {
    sockaddr_in6 in6;
    std::memcpy(&in6, name, sizeof(in6));
    address->portNetworkOrder = in6.sin6_port;
    address->flowInfo = in6.sin6_flowinfo;
    std::memcpy(address->ip, in6.sin6_addr.s6_addr, 16);
    address->scopeId = in6.sin6_scope_id;
  }
  return 0;
}

int AddressToWindows(const SocketAddress& address, sockaddr* name, int* namelen) {
  const int needed = AddressLength(address.family);
  if (needed == 0) return WSAEAFNOSUPPORT;
  if (name == nullptr || namelen == nullptr || *namelen < needed) {
    if (namelen != nullptr) *namelen = needed;
    return WSAEFAULT;
  }
  if (address.family == Family::kInet) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = address.portNetworkOrder;
    std::memcpy(&in.sin_addr.s_addr, address.ip, 4);
    std::memcpy(name, &in, sizeof(in));
  } else {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = address.portNetworkOrder;
    in6.sin6_flowinfo = address.flowInfo;
    std::memcpy(in6.sin6_addr.s6_addr, address.ip, 16);
    in6.sin6_scope_id = address.scopeId;
    std::memcpy(name, &in6, sizeof(in6));
  }
  *namelen = needed;
  return 0;
}

}  // namespace ws2_32
