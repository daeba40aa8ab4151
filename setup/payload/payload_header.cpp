#include "setup/payload/payload_header.h"

#include <cstring>

namespace brindle {
namespace {

constexpr char kMagic[4] = {'B', 'R', 'L', '1'};
// The properties byte packs (pb * 5 + lp) * 9 + lc; 224 is pb 4, lp 4, lc 8.
constexpr unsigned kMaxPropertiesByte = 224;
// 1846 counters of the fixed models plus one spare, and 0x300 literal counters per literal state.
constexpr std::uint64_t kFixedProbabilityBytes = 3694;
constexpr std::uint64_t kLiteralProbabilityBytes = 1536;

}  // namespace

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t ReadLe64(const std::uint8_t* bytes) {
  return static_cast<std::uint64_t>(ReadLe32(bytes)) | static_cast<std::uint64_t>(ReadLe32(bytes + 4)) << 32;
}

bool ParsePayloadHeader(const std::uint8_t* data, std::size_t size, PayloadHeader* header) {
  // The header and the range coder's first five bytes.
  if (data == nullptr || header == nullptr || size <= kPayloadHeaderSize + 4) return false;
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  const unsigned properties = data[4];
  if (properties > kMaxPropertiesByte) return false;
  const unsigned lc = properties % 9;
  const unsigned lp = (properties / 9) % 5;
  const unsigned pb = properties / 45;
  if (lc + lp > 4) return false;
  const auto dictionary = static_cast<std::int32_t>(ReadLe32(data + 5));
  if (dictionary < kMinPayloadDictionarySize || dictionary > kMaxPayloadDictionarySize) return false;
  const std::uint64_t unpacked = ReadLe64(data + 9);
  if (unpacked < 1 || unpacked > kMaxPayloadUnpackedSize) return false;
  header->lc = static_cast<std::uint8_t>(lc);
  header->lp = static_cast<std::uint8_t>(lp);
  header->pb = static_cast<std::uint8_t>(pb);
  header->dictionarySize = static_cast<std::uint32_t>(dictionary);
  header->unpackedSize = unpacked;
  header->probabilityBytes = (kLiteralProbabilityBytes << (lc + lp)) + kFixedProbabilityBytes;
  return true;
}

}  // namespace brindle
