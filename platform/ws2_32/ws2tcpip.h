// Winsock TCP/IP additions (ws2tcpip.h, ws2ipdef.h): getaddrinfo, freeaddrinfo, getnameinfo,
// inet_pton, inet_ntop, and the IPv6 address types.
#pragma once

#include "platform/ws2_32/winsock2.h"

// Only s6_addr of Windows' in6_addr union is provided.
struct in6_addr {
  UCHAR s6_addr[16];
};
using IN6_ADDR = in6_addr;

struct sockaddr_in6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
};
using SOCKADDR_IN6 = sockaddr_in6;

constexpr int INET_ADDRSTRLEN = 22;
constexpr int INET6_ADDRSTRLEN = 65;

constexpr int AI_PASSIVE = 0x00000001;
constexpr int AI_CANONNAME = 0x00000002;
constexpr int AI_NUMERICHOST = 0x00000004;
constexpr int AI_NUMERICSERV = 0x00000008;
constexpr int AI_ALL = 0x00000100;
constexpr int AI_ADDRCONFIG = 0x00000400;
constexpr int AI_V4MAPPED = 0x00000800;

constexpr int NI_NOFQDN = 0x01;
constexpr int NI_NUMERICHOST = 0x02;
constexpr int NI_NAMEREQD = 0x04;
constexpr int NI_NUMERICSERV = 0x08;
constexpr int NI_DGRAM = 0x10;
constexpr DWORD NI_MAXHOST = 1025;
constexpr DWORD NI_MAXSERV = 32;

// getaddrinfo and getnameinfo return these (Winsock codes), and also set WSAGetLastError.
constexpr int EAI_AGAIN = WSATRY_AGAIN;
constexpr int EAI_BADFLAGS = WSAEINVAL;
constexpr int EAI_FAIL = WSANO_RECOVERY;
constexpr int EAI_FAMILY = WSAEAFNOSUPPORT;
constexpr int EAI_MEMORY = WSA_NOT_ENOUGH_MEMORY;
constexpr int EAI_NONAME = WSAHOST_NOT_FOUND;
constexpr int EAI_NODATA = EAI_NONAME;
constexpr int EAI_SERVICE = WSATYPE_NOT_FOUND;
constexpr int EAI_SOCKTYPE = WSAESOCKTNOSUPPORT;

struct addrinfo {  // Windows order: ai_canonname comes before ai_addr
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  SIZE_T ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  addrinfo* ai_next;
};
using ADDRINFOA = addrinfo;
using PADDRINFOA = addrinfo*;

int getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult);
void freeaddrinfo(PADDRINFOA pAddrInfo);
int getnameinfo(const SOCKADDR* pSockaddr, int SockaddrLength, PCHAR pNodeBuffer, DWORD NodeBufferSize,
                PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags);
// 1 on success, 0 for text that is not an address of the family, -1 with WSAEAFNOSUPPORT.
INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf);
// Null with ERROR_INVALID_PARAMETER when the buffer is missing or too small, WSAEAFNOSUPPORT for
// another family.
PCSTR inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, SIZE_T StringBufSize);
