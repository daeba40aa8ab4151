// LzmaDecode on arbitrary streams: it must never read or write out of bounds, and whatever it
// accepts fills exactly the declared size. Inputs that do not begin with "BRL1" get a valid
// header built from their first bytes, so that the fuzzer spends its time in the range decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "setup/payload/lzma_decoder.h"
#include "setup/payload/payload_header.h"

namespace {

constexpr std::uint64_t kMaxFuzzOutput = 1 << 20;  // Keeps each run small; the bound logic is the same.

std::vector<std::uint8_t> WithHeader(const std::uint8_t* data, std::size_t size) {
  if (size >= 4 && std::memcmp(data, "BRL1", 4) == 0) return std::vector<std::uint8_t>(data, data + size);
  if (size < 4) return {};
  const std::uint8_t properties = static_cast<std::uint8_t>(data[0] % 225);
  const std::uint32_t dictionary = 4096u << (data[1] % 16);
  const std::uint32_t unpacked = 1 + (static_cast<std::uint32_t>(data[2]) << 8 | data[3]);
  std::vector<std::uint8_t> payload = {'B', 'R', 'L', '1', properties};
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(unpacked) >> (8 * i)));
  payload.push_back(0);  // The range coder's first byte.
  payload.insert(payload.end(), data + 4, data + size);
  return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindle;
  const std::vector<std::uint8_t> payload = WithHeader(data, size);
  PayloadHeader header;
  if (!ParsePayloadHeader(payload.data(), payload.size(), &header) || header.unpackedSize > kMaxFuzzOutput) return 0;
  // Exactly sized buffers, so that the sanitizer sees any access past them.
  std::vector<std::uint8_t> output(header.unpackedSize);
  std::vector<std::uint16_t> probabilities(header.probabilityBytes / 2);
  LzmaDecode(payload.data(), payload.size(), output.data(), output.size(), probabilities.data(), probabilities.size());
  return 0;
}
