// Name lookup and address text (ws2tcpip.h).
#include "platform/ws2_32/ws2tcpip.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/ws2_32/socket_address.h"
#include "platform/ws2_32/socket_table.h"

namespace {

namespace backend = ws2_32_backend;

int ResolverFailure(int code) {
  WSASetLastError(code);
  return code;
}

// One result of our own list: the record, its address and its name in one allocation, so that
// freeaddrinfo frees exactly what getaddrinfo made.
struct ResultNode {
  addrinfo info;
  sockaddr_storage address;
  char name[1];
};

addrinfo* NewNode(const backend::ResolvedAddress& resolved, bool withName) {
  const std::size_t nameBytes = withName ? resolved.canonicalName.size() : 0;
  void* memory = ::operator new(sizeof(ResultNode) + nameBytes, std::nothrow);
  if (memory == nullptr) return nullptr;
  auto* node = new (memory) ResultNode{};
  int length = sizeof(node->address);
  ws2_32::AddressToWindows(resolved.address, reinterpret_cast<sockaddr*>(&node->address), &length);
  node->info.ai_family = ws2_32::WindowsFamily(resolved.address.family);
  node->info.ai_socktype = resolved.type == backend::SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM;
  node->info.ai_protocol = resolved.protocol;
  node->info.ai_addrlen = static_cast<SIZE_T>(length);
  node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
  if (withName) {
    std::memcpy(node->name, resolved.canonicalName.c_str(), nameBytes + 1);
    node->info.ai_canonname = node->name;
  }
  return &node->info;
}

}  // namespace

int getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) {
  if (ppResult == nullptr) return ResolverFailure(WSAEINVAL);
  *ppResult = nullptr;
  if (ws2_32::StartupCount().load() <= 0) return ResolverFailure(WSANOTINITIALISED);
  if (pNodeName == nullptr && pServiceName == nullptr) return ResolverFailure(EAI_NONAME);
  backend::ResolveRequest request;
  request.node = pNodeName;
  request.service = pServiceName;
  if (pHints != nullptr) {
    constexpr int kKnown =
        AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV | AI_ALL | AI_ADDRCONFIG | AI_V4MAPPED;
    if ((pHints->ai_flags & ~kKnown) != 0) return ResolverFailure(EAI_BADFLAGS);
    if (pHints->ai_family != AF_UNSPEC && pHints->ai_family != AF_INET && pHints->ai_family != AF_INET6) {
      return ResolverFailure(EAI_FAMILY);
    }
    if (pHints->ai_socktype != 0 && pHints->ai_socktype != SOCK_STREAM && pHints->ai_socktype != SOCK_DGRAM) {
      return ResolverFailure(EAI_SOCKTYPE);
    }
    request.family = ws2_32::BackendFamily(pHints->ai_family);
    request.socketType = pHints->ai_socktype;
    request.protocol = pHints->ai_protocol;
    request.passive = (pHints->ai_flags & AI_PASSIVE) != 0;
    request.canonicalName = (pHints->ai_flags & AI_CANONNAME) != 0;
    request.numericHost = (pHints->ai_flags & AI_NUMERICHOST) != 0;
    request.numericService = (pHints->ai_flags & AI_NUMERICSERV) != 0;
    request.all = (pHints->ai_flags & AI_ALL) != 0;
    request.addressConfig = (pHints->ai_flags & AI_ADDRCONFIG) != 0;
    request.v4Mapped = (pHints->ai_flags & AI_V4MAPPED) != 0;
  }
  std::vector<backend::ResolvedAddress> results;
  const int error = backend::Resolve(request, &results);
  if (error != 0) return ResolverFailure(error);
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  for (std::size_t i = 0; i < results.size(); ++i) {
    addrinfo* node = NewNode(results[i], i == 0 && request.canonicalName);
    if (node == nullptr) {
      freeaddrinfo(head);
      return ResolverFailure(EAI_MEMORY);
    }
    *tail = node;
    tail = &node->ai_next;
  }
  *ppResult = head;
  WSASetLastError(0);
  return 0;
}

void freeaddrinfo(PADDRINFOA pAddrInfo) {
  while (pAddrInfo != nullptr) {
    addrinfo* next = pAddrInfo->ai_next;
    auto* node = reinterpret_cast<ResultNode*>(pAddrInfo);  // info is the node's first member
    node->~ResultNode();
    ::operator delete(node);
    pAddrInfo = next;
  }
}

int getnameinfo(const SOCKADDR* pSockaddr, int SockaddrLength, PCHAR pNodeBuffer, DWORD NodeBufferSize,
                PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
  backend::SocketAddress address;
  const int addressError = ws2_32::AddressFromWindows(pSockaddr, SockaddrLength, &address);
  if (addressError == WSAEAFNOSUPPORT) return ResolverFailure(EAI_FAMILY);
  if (addressError != 0) return ResolverFailure(WSAEFAULT);
  if ((pNodeBuffer == nullptr || NodeBufferSize == 0) && (pServiceBuffer == nullptr || ServiceBufferSize == 0)) {
    return ResolverFailure(EAI_NONAME);
  }
  if ((Flags & ~(NI_NOFQDN | NI_NUMERICHOST | NI_NAMEREQD | NI_NUMERICSERV | NI_DGRAM)) != 0) {
    return ResolverFailure(EAI_BADFLAGS);
  }
  backend::NameRequest request;
  request.noFqdn = (Flags & NI_NOFQDN) != 0;
  request.numericHost = (Flags & NI_NUMERICHOST) != 0;
  request.nameRequired = (Flags & NI_NAMEREQD) != 0;
  request.numericService = (Flags & NI_NUMERICSERV) != 0;
  request.datagram = (Flags & NI_DGRAM) != 0;
  const bool wantHost = pNodeBuffer != nullptr && NodeBufferSize > 0;
  const bool wantService = pServiceBuffer != nullptr && ServiceBufferSize > 0;
  std::string host;
  std::string service;
  const int error = backend::NameOf(address, request, wantHost ? &host : nullptr, wantService ? &service : nullptr);
  if (error != 0) return ResolverFailure(error);
  if ((wantHost && host.size() >= NodeBufferSize) || (wantService && service.size() >= ServiceBufferSize)) {
    return ResolverFailure(WSAEFAULT);
  }
  if (wantHost) std::memcpy(pNodeBuffer, host.c_str(), host.size() + 1);
  if (wantService) std::memcpy(pServiceBuffer, service.c_str(), service.size() + 1);
  WSASetLastError(0);
  return 0;
}

INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
  if (Family != AF_INET && Family != AF_INET6) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return -1;
  }
  if (pszAddrString == nullptr || pAddrBuf == nullptr) {
    WSASetLastError(WSAEFAULT);
    return -1;
  }
  std::uint8_t bytes[16] = {};
  if (backend::AddressFromText(ws2_32::BackendFamily(Family), pszAddrString, bytes) != 1) return 0;
  std::memcpy(pAddrBuf, bytes, Family == AF_INET ? 4 : 16);
  return 1;
}

PCSTR inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, SIZE_T StringBufSize) {
  if (Family != AF_INET && Family != AF_INET6) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  std::string text;
  if (pAddr != nullptr) text = backend::AddressToText(ws2_32::BackendFamily(Family), static_cast<const std::uint8_t*>(pAddr));
  if (pAddr == nullptr || pStringBuf == nullptr || text.empty() || text.size() >= StringBufSize) {
    WSASetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memcpy(pStringBuf, text.c_str(), text.size() + 1);
  return pStringBuf;
}
