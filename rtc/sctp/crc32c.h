// CRC32c (Castagnoli), the checksum of SCTP packets (RFC 9260 appendix A).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the 256-entry table for the reflected polynomial 0x82F63B78. Safe to call from any
// thread; the table is built once per process.
const uint32_t* BuildCrc32cTable();

// Continues a CRC over more bytes. Start with crc = 0xFFFFFFFF and invert the final value,
// or use Crc32c for one buffer.
uint32_t Crc32cUpdate(uint32_t crc, const uint8_t* data, size_t length);

// The CRC32c of one buffer.
uint32_t Crc32c(const uint8_t* data, size_t length);
