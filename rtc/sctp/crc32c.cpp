#include "rtc/sctp/crc32c.h"

#include <mutex>

namespace {

constexpr uint32_t kCrc32cPolynomialReflected = 0x82F63B78;

uint32_t g_crc32cTable[256];
std::once_flag g_crc32cTableOnce;

void FillCrc32cTable() {
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kCrc32cPolynomialReflected : crc >> 1;
    g_crc32cTable[byte] = crc;
  }
}

}  // namespace

const uint32_t* BuildCrc32cTable() {
  std::call_once(g_crc32cTableOnce, FillCrc32cTable);
  return g_crc32cTable;
}

uint32_t Crc32cUpdate(uint32_t crc, const uint8_t* data, size_t length) {
  const uint32_t* table = BuildCrc32cTable();
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32c(const uint8_t* data, size_t length) { return ~Crc32cUpdate(0xFFFFFFFF, data, length); }
