#include "setup/payload/bcj_x86.h"

namespace brindle {
namespace {

// An operand's top byte that a near call or jump within ±16 MiB has: 0x00 or 0xFF.
bool IsPlausibleTopByte(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

// The mask records which of the last bytes before an opcode were themselves E8/E9 candidates;
// these tables say when a candidate is still converted and which operand byte to re-test.
constexpr bool kMaskAllowsConversion[8] = {true, true, true, false, true, false, false, false};
constexpr unsigned kMaskToByteIndex[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

void BcjX86Decode(std::uint8_t* buffer, std::size_t size) {
  if (buffer == nullptr || size < 5) return;
  std::uint32_t previousMask = 0;
  std::uint32_t previousPosition = static_cast<std::uint32_t>(-5);
  const std::size_t limit = size - 5;
  std::size_t i = 0;
  while (i <= limit) {
    std::uint8_t b = buffer[i];
    if (b != 0xE8 && b != 0xE9) {
      ++i;
      continue;
    }
    // Positions are counted modulo 2^32, as the encoder counted them.
    const auto position = static_cast<std::uint32_t>(i);
    const std::uint32_t distance = position - previousPosition;
    previousPosition = position;
    if (distance > 5) {
      previousMask = 0;
    } else {
      for (std::uint32_t k = 0; k < distance; ++k) {
        previousMask &= 0x77;
        previousMask <<= 1;
      }
    }
    b = buffer[i + 4];
    if (IsPlausibleTopByte(b) && kMaskAllowsConversion[(previousMask >> 1) & 7] && (previousMask >> 1) < 0x10) {
      std::uint32_t source = static_cast<std::uint32_t>(b) << 24 | static_cast<std::uint32_t>(buffer[i + 3]) << 16 |
                             static_cast<std::uint32_t>(buffer[i + 2]) << 8 | buffer[i + 1];
      std::uint32_t target;
      for (;;) {
        target = source - (position + 5);
        if (previousMask == 0) break;
        const unsigned index = kMaskToByteIndex[previousMask >> 1];
        b = static_cast<std::uint8_t>(target >> (24 - index * 8));
        if (!IsPlausibleTopByte(b)) break;
        source = target ^ ((1u << (32 - index * 8)) - 1);
      }
      // Bit 24 of the result is spread over the top byte: 0x00 or 0xFF again.
      buffer[i + 4] = static_cast<std::uint8_t>(~(((target >> 24) & 1) - 1));
      buffer[i + 3] = static_cast<std::uint8_t>(target >> 16);
      buffer[i + 2] = static_cast<std::uint8_t>(target >> 8);
      buffer[i + 1] = static_cast<std::uint8_t>(target);
      i += 5;
      previousMask = 0;
    } else {
      ++i;
      previousMask |= 1;
      if (IsPlausibleTopByte(b)) previousMask |= 0x10;
    }
  }
}

}  // namespace brindle
