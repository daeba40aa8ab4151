// CRC32c (Castagnoli), the checksum of SCTP packets (RFC 9260 appendix A).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills the 256-entry table for the reflected polynomial 0x82F63B78 (and the slicing tables
// built from it). Safe to call from any thread; the tables are built once per process.
const uint32_t* BuildCrc32cTable();

// Continues a CRC over more bytes. Start with crc = 0xFFFFFFFF and invert the final value,
// or use Crc32c for one buffer. Runs on the CPU's CRC32 instruction (SSE 4.2) where it has one,
// else eight bytes at a time through the slicing tables.
uint32_t Crc32cUpdate(uint32_t crc, const uint8_t* data, size_t length);

// The two ways Crc32cUpdate takes, for tests. The instruction form needs Crc32cHasInstruction.
bool Crc32cHasInstruction();
uint32_t Crc32cUpdateInstruction(uint32_t crc, const uint8_t* data, size_t length);
uint32_t Crc32cUpdateSliced(uint32_t crc, const uint8_t* data, size_t length);

// The CRC32c of one buffer.
uint32_t Crc32c(const uint8_t* data, size_t length);
