#include "rtc/sctp/crc32c.h"

#include <nmmintrin.h>

#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kCrc32cPolynomialReflected = 0x82F63B78;
constexpr int kSlices = 8;

// g_crc32cTables[0] is the byte-at-a-time table; table k gives the CRC of a byte followed by k
// zero bytes, so that eight bytes are folded with eight look-ups at once.
uint32_t g_crc32cTables[kSlices][256];
std::once_flag g_crc32cTableOnce;

void FillCrc32cTables() {
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kCrc32cPolynomialReflected : crc >> 1;
    g_crc32cTables[0][byte] = crc;
  }
  for (uint32_t byte = 0; byte < 256; ++byte)
    for (int k = 1; k < kSlices; ++k) {
      uint32_t previous = g_crc32cTables[k - 1][byte];
      g_crc32cTables[k][byte] = g_crc32cTables[0][previous & 0xFF] ^ (previous >> 8);
    }
}

uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);  // x86-64 is little-endian
  return v;
}

__attribute__((target("sse4.2"))) uint32_t Crc32cInstruction(uint32_t crc, const uint8_t* data, size_t length) {
  uint64_t wide = crc;
  for (; length >= 8; data += 8, length -= 8) wide = _mm_crc32_u64(wide, LoadLittleEndian64(data));
  crc = static_cast<uint32_t>(wide);
  for (; length; ++data, --length) crc = _mm_crc32_u8(crc, *data);
  return crc;
}

bool CpuHasSse42() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}

}  // namespace

const uint32_t* BuildCrc32cTable() {
  std::call_once(g_crc32cTableOnce, FillCrc32cTables);
  return g_crc32cTables[0];
}

bool Crc32cHasInstruction() { return CpuHasSse42(); }

uint32_t Crc32cUpdateInstruction(uint32_t crc, const uint8_t* data, size_t length) {
  return Crc32cInstruction(crc, data, length);
}

uint32_t Crc32cUpdateSliced(uint32_t crc, const uint8_t* data, size_t length) {
  BuildCrc32cTable();
  const auto& t = g_crc32cTables;
  for (; length >= 8; data += 8, length -= 8) {
    uint64_t v = LoadLittleEndian64(data) ^ crc;
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
  }
  for (; length; ++data, --length) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32cUpdate(uint32_t crc, const uint8_t* data, size_t length) {
  return CpuHasSse42() ? Crc32cInstruction(crc, data, length) : Crc32cUpdateSliced(crc, data, length);
}

uint32_t Crc32c(const uint8_t* data, size_t length) { return ~Crc32cUpdate(0xFFFFFFFF, data, length); }
