// Socket addresses of ICE peers: the tailnet ranges the tailnet-only filter admits, conversion
// to the family of the session's socket, and comparison across IPv4 and IPv4-mapped forms.
#pragma once

#include "platform/ws2_32/ws2tcpip.h"

// 100.64.0.0/10 (RFC 6598 shared address space, where tailnets number their nodes); the
// address in host byte order.
bool IsTailnetIpv4(ULONG address);
// An IPv4 or IPv4-mapped IPv6 address inside 100.64.0.0/10, or an IPv6 address inside
// fd7a:115c:a1e0::/48 (the tailnet's unique local prefix).
bool IsTailnetAddress(const sockaddr* address);

// The address as the session's socket takes it: on a dual-stack (IPv6) socket IPv4 becomes
// IPv4-mapped IPv6 and IPv6 is copied; on an IPv4 socket IPv4 is copied and IPv4-mapped IPv6
// becomes IPv4. 0 with *outLength 28 or 16; -1 for anything else.
int ToSocketFamily(bool dualStack, const sockaddr* address, int length, SOCKADDR_STORAGE* out, int* outLength);

// Same port and the same host: IPv4 and IPv4-mapped IPv6 compare by the IPv4 value; other
// IPv6 addresses by their 16 bytes and scope id (flow information ignored).
bool SockaddrEqual(const sockaddr* a, const sockaddr* b);
bool PeerAddressEqual(const SOCKADDR_STORAGE* a, const SOCKADDR_STORAGE* b);
