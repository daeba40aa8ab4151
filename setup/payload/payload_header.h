// The installer payload: resource RT_RCDATA 201 of the setup program. "BRL1", the LZMA
// properties byte, the dictionary size (32-bit), the unpacked size (64-bit), then the LZMA
// range-coder stream of the x86-BCJ-filtered tar archive. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

inline constexpr std::uint16_t kInstallerPayloadResourceId = 201;
inline constexpr std::size_t kPayloadHeaderSize = 17;  // Magic 4, properties 1, dictionary 4, size 8.
// Bounds memory before anything is allocated: the whole archive is decoded into one buffer.
inline constexpr std::uint64_t kMaxPayloadUnpackedSize = 134217728;  // 128 MiB.
inline constexpr std::int64_t kMinPayloadDictionarySize = 4096;
inline constexpr std::int64_t kMaxPayloadDictionarySize = 134217728;

struct PayloadHeader {
  std::uint8_t lc = 0;  // Literal context bits.
  std::uint8_t lp = 0;  // Literal position bits.
  std::uint8_t pb = 0;  // Position bits.
  std::uint32_t dictionarySize = 0;
  std::uint64_t unpackedSize = 0;
  // Bytes of the table of 16-bit probability counters the decoder is given.
  std::uint64_t probabilityBytes = 0;
};

// Unaligned little-endian reads.
std::uint32_t ReadLe32(const std::uint8_t* bytes);
std::uint64_t ReadLe64(const std::uint8_t* bytes);

// Checks the header rules (length above 21 bytes, magic, lc + lp at most 4, the dictionary and
// unpacked-size bounds) and fills `header`.
bool ParsePayloadHeader(const std::uint8_t* data, std::size_t size, PayloadHeader* header);

}  // namespace brindle
