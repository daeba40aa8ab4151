// First-byte demultiplexing of the session's one UDP port (RFC 7983 section 7).
#pragma once

#include <cstddef>
#include <cstdint>

enum DatagramKind : int {
  kDatagramOther = 0,
  kDatagramStun = 1,
  kDatagramDtls = 2,
  kDatagramRtp = 3,
  kDatagramRtcp = 4,
};

// The kind of one datagram; kDatagramOther (drop) for one of 1 byte or less.
int ClassifyDatagram(const std::uint8_t* data, std::size_t length);
