// Winsock 2 (winsock2.h): WSAStartup, WSACleanup, WSAGetLastError, WSASetLastError, socket, bind,
// listen, accept, connect, recv, recvfrom, send, sendto, shutdown, closesocket, setsockopt,
// getsockopt, getsockname, getpeername, ioctlsocket (FIONBIO, FIONREAD), WSAIoctl
// (SIO_UDP_CONNRESET), WSAPoll, htons, ntohs, htonl, ntohl. Addresses and name lookup are in ws2tcpip.h.
//
// Behaviour kept from Windows where Linux differs:
// - A send never raises a signal; a send to a closed peer fails with WSAECONNRESET (WSAESHUTDOWN
//   after a local shutdown of the send side).
// - closesocket from another thread ends that socket's blocked accept, recv, send and WSAPoll
//   (they fail with WSAEINTR); the descriptor itself is released only when the last such call has
//   returned, so a socket value never names a newer socket.
// - shutdown ends blocked receives (they return 0) and blocked sends on that socket.
// - A TCP port is exclusive while a socket listens on it (a second bind or listen fails with
//   WSAEADDRINUSE, as with SO_EXCLUSIVEADDRUSE); connections left in TIME_WAIT do not block a
//   new listener on the same port. UDP ports are never shared.
// - IPv6 sockets are IPv6-only unless IPV6_V6ONLY is cleared.
// - SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds (0 = no limit); a blocking call that
//   runs out of time fails with WSAETIMEDOUT.
// - An accept whose connection was aborted before it was taken fails with WSAECONNRESET; a
//   shortage of descriptors or memory with WSAEMFILE or WSAENOBUFS; interrupted system calls are
//   restarted.
// - recv and recvfrom on a datagram socket fail with WSAEMSGSIZE when the datagram did not fit
//   (the buffer holds its first bytes).
// - An accepted socket inherits the non-blocking mode of its listener.
// select() is not provided (WSAPoll is): Linux headers declare fd_set and select globally.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;
using ADDRESS_FAMILY = USHORT;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int PF_INET = AF_INET;
constexpr int PF_INET6 = AF_INET6;

constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;

constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int IPPROTO_IPV6 = 41;

constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDTIMEO = 0x1005;
constexpr int SO_RCVTIMEO = 0x1006;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int SO_EXCLUSIVEADDRUSE = ~0x0004;  // ~SO_REUSEADDR
constexpr int TCP_NODELAY = 0x0001;
constexpr int IPV6_V6ONLY = 27;

constexpr int SOMAXCONN = 0x7FFFFFFF;

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_WAITALL = 0x8;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr LONG FIONREAD = 0x4004667F;
constexpr LONG FIONBIO = static_cast<LONG>(0x8004667E);

constexpr ULONG INADDR_ANY = 0x00000000;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001;
constexpr ULONG INADDR_BROADCAST = 0xFFFFFFFF;
constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

// Only s_addr of Windows' in_addr union is provided; it is in network byte order.
struct in_addr {
  ULONG s_addr;
};
using IN_ADDR = in_addr;

struct sockaddr {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using SOCKADDR = sockaddr;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;

struct sockaddr_in {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;
  IN_ADDR sin_addr;
  CHAR sin_zero[8];
};
using SOCKADDR_IN = sockaddr_in;

struct sockaddr_storage {
  ADDRESS_FAMILY ss_family;
  CHAR ss_pad1[6];
  LONGLONG ss_align;
  CHAR ss_pad2[112];
};
using SOCKADDR_STORAGE = sockaddr_storage;

constexpr WORD WSADESCRIPTION_LEN = 256;
constexpr WORD WSASYS_STATUS_LEN = 128;
struct WSADATA {  // the 64-bit layout
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }
constexpr BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return static_cast<BYTE>(w >> 8); }

// WSAPoll event bits.
constexpr SHORT POLLERR = 0x0001;
constexpr SHORT POLLHUP = 0x0002;
constexpr SHORT POLLNVAL = 0x0004;
constexpr SHORT POLLWRNORM = 0x0010;
constexpr SHORT POLLWRBAND = 0x0020;
constexpr SHORT POLLRDNORM = 0x0100;
constexpr SHORT POLLRDBAND = 0x0200;
constexpr SHORT POLLPRI = 0x0400;
constexpr SHORT POLLIN = POLLRDNORM | POLLRDBAND;
constexpr SHORT POLLOUT = POLLWRNORM;

struct WSAPOLLFD {
  SOCKET fd;
  SHORT events;
  SHORT revents;
};
using LPWSAPOLLFD = WSAPOLLFD*;

// Returns 0 or the error code itself (WSAVERNOTSUPPORTED below version 2.0, WSAEFAULT for a null
// lpWSAData); each successful call needs one WSACleanup.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// WSANOTINITIALISED without a matching WSAStartup.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

// INVALID_SOCKET or SOCKET_ERROR on failure, with the code in WSAGetLastError.
SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// A non-blocking connect in progress fails with WSAEWOULDBLOCK; WSAPoll reports it writable once
// connected, or POLLERR/POLLHUP on failure (SO_ERROR then holds the code).
int connect(SOCKET s, const sockaddr* name, int namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
// WSAEINVAL for a socket that is neither bound nor connected.
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);
// Only SIO_UDP_CONNRESET on a datagram socket (a BOOL in the input buffer), synchronously: Linux
// never fails the receives of an unconnected UDP socket after an ICMP port-unreachable, which is
// what turning it off asks for, so either value is accepted. Others fail with WSAEOPNOTSUPP.
constexpr DWORD SIO_UDP_CONNRESET = 0x9800000C;
int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer, LPVOID lpvOutBuffer,
             DWORD cbOutBuffer, LPDWORD lpcbBytesReturned, LPVOID lpOverlapped, LPVOID lpCompletionRoutine);
// Entries whose fd is INVALID_SOCKET are skipped; an unknown socket reports POLLNVAL. Returns the
// number of entries with events, 0 on time-out (timeout < 0 waits without limit).
int WSAPoll(LPWSAPOLLFD fdArray, ULONG fds, INT timeout);

constexpr USHORT htons(USHORT v) { return static_cast<USHORT>((v << 8) | (v >> 8)); }
constexpr USHORT ntohs(USHORT v) { return htons(v); }
constexpr ULONG htonl(ULONG v) {
  return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}
constexpr ULONG ntohl(ULONG v) { return htonl(v); }
