/*
 * Brings IPv4 and IPv6 socket addresses to one comparable form, so that filtering, conversion and
 * equality treat an IPv4 host and its IPv4-mapped IPv6 form as the same peer. View does the
 * parsing, and the range test, ToSocketFamily and SockaddrEqual work from its result. Nothing here
 * keeps state between calls.
 */
#include "rtc/ice/ice_address.h"

#include <cstring>

namespace {

// One address reduced to what comparison and filtering need.
struct PeerView {
  bool valid = false;
  // When set, ipv4 holds the host; a mapped address also keeps its 16 bytes in ipv6.
  bool isIpv4 = false;  // Native IPv4 or IPv4-mapped IPv6.
  ULONG ipv4 = 0;       // Host byte order.
  std::uint8_t ipv6[16] = {};
  ULONG scopeId = 0;
  USHORT port = 0;  // Network byte order.
};

// RFC 4291 section 2.5.5.2: ::ffff:a.b.c.d.
bool IsIpv4Mapped(const std::uint8_t (&bytes)[16]) {
  static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(bytes, kPrefix, sizeof(kPrefix)) == 0;
}

// Each byte is widened before the shift, since a promoted int would overflow for a first byte of
// 128 or more. Bytes 100, 64, 0, 1 give 0x64400001.
ULONG ReadBe32(const std::uint8_t* p) {
  return (static_cast<ULONG>(p[0]) << 24) | (static_cast<ULONG>(p[1]) << 16) | (static_cast<ULONG>(p[2]) << 8) | p[3];
}

// Null or a family other than IPv4 and IPv6 leaves valid false, which callers must test. The
// caller guarantees that the full structure for the family is readable, as no length is passed.
PeerView View(const sockaddr* address) {
  PeerView view;
  if (address == nullptr) return view;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof(in));
    view.valid = true;
    view.isIpv4 = true;
    view.ipv4 = ntohl(in.sin_addr.s_addr);
    view.port = in.sin_port;
  } else if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof(in6));
    view.valid = true;
    std::memcpy(view.ipv6, in6.sin6_addr.s6_addr, 16);
    view.isIpv4 = IsIpv4Mapped(view.ipv6);
    if (view.isIpv4) view.ipv4 = ReadBe32(view.ipv6 + 12);
    view.scopeId = in6.sin6_scope_id;
    view.port = in6.sin6_port;
  }
  return view;
}

}  // namespace

bool IsTailnetIpv4(ULONG address) { return (address & 0xFFC00000u) == 0x64400000u; }

bool IsTailnetAddress(const sockaddr* address) {
  const PeerView view = View(address);
  if (!view.valid) return false;
  if (view.isIpv4) return IsTailnetIpv4(view.ipv4);
  static constexpr std::uint8_t kTailnetPrefix[6] = {0xFD, 0x7A, 0x11, 0x5C, 0xA1, 0xE0};
  return std::memcmp(view.ipv6, kTailnetPrefix, sizeof(kTailnetPrefix)) == 0;
}

int ToSocketFamily(bool dualStack, const sockaddr* address, int length, SOCKADDR_STORAGE* out, int* outLength) {
  if (address == nullptr || out == nullptr || outLength == nullptr) return -1;
  const int needed = address->sa_family == AF_INET    ? static_cast<int>(sizeof(sockaddr_in))
                     : address->sa_family == AF_INET6 ? static_cast<int>(sizeof(sockaddr_in6))
                                                      : -1;
  // A longer length is accepted, so a caller may pass the size of a whole SOCKADDR_STORAGE.
  if (needed < 0 || length < needed) return -1;
  const PeerView view = View(address);
  std::memset(out, 0, sizeof(*out));
  if (dualStack) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = view.port;
    // The test is on the original family, not view.isIpv4: a mapped address already has the right
    // form and is copied whole, with scope id and flow information.
    if (address->sa_family == AF_INET) {
      in6.sin6_addr.s6_addr[10] = 0xFF;
      in6.sin6_addr.s6_addr[11] = 0xFF;
      const ULONG ipv4 = htonl(view.ipv4);
      std::memcpy(in6.sin6_addr.s6_addr + 12, &ipv4, 4);
    } else {
      std::memcpy(&in6, address, sizeof(in6));
    }
    std::memcpy(out, &in6, sizeof(in6));
    *outLength = static_cast<int>(sizeof(in6));
    return 0;
  }
  if (!view.isIpv4) return -1;  // A native IPv6 peer cannot be reached from an IPv4 socket.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = view.port;
  in.sin_addr.s_addr = htonl(view.ipv4);
  std::memcpy(out, &in, sizeof(in));
  *outLength = static_cast<int>(sizeof(in));
  return 0;
}

bool SockaddrEqual(const sockaddr* a, const sockaddr* b) {
  const PeerView x = View(a);
  const PeerView y = View(b);
  // Ports are compared in network byte order on both sides. An invalid address equals nothing, not
  // even itself.
  if (!x.valid || !y.valid || x.port != y.port || x.isIpv4 != y.isIpv4) return false;
  if (x.isIpv4) return x.ipv4 == y.ipv4;
  return std::memcmp(x.ipv6, y.ipv6, 16) == 0 && x.scopeId == y.scopeId;
}

bool PeerAddressEqual(const SOCKADDR_STORAGE* a, const SOCKADDR_STORAGE* b) {
  return SockaddrEqual(reinterpret_cast<const sockaddr*>(a), reinterpret_cast<const sockaddr*>(b));
}
