/*
 * Encodes bytes in memory with liblzma's raw filter chain and puts the payload header in front,
 * with the end marker as the caller's choice. A raw stream does not record its settings, so the
 * header has to repeat those given to the encoder.
 */
#include "tests/setup/payload/liblzma_encoder.h"

#include <gtest/gtest.h>
#include <lzma.h>

namespace brindle::test {

std::vector<std::uint8_t> LiblzmaPayload(const std::vector<std::uint8_t>& data, bool endMarker) {
  lzma_options_lzma options{};
  // The preset fills the whole structure, so it must come before the settings that override it.
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 20;
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = static_cast<std::uint32_t>(data.size());
  options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data.size()) >> 32);
  lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options},
                           {LZMA_VLI_UNKNOWN, nullptr}};
  // (2 * 5 + 0) * 9 + 3 = 93 = 0x5D, and 0, 0, 0x10, 0 is 1 << 20 in little-endian order; both
  // must match the options above.
  std::vector<std::uint8_t> payload = {'B', 'R', 'L', '1', (2 * 5 + 0) * 9 + 3, 0, 0, 0x10, 0};
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(data.size()) >> (8 * i)));
  const std::size_t header = payload.size();
  // Data that does not compress can grow, and the encoder fails when the buffer is full. Encoding
  // starts at `written`, behind the header, and the last resize trims the rest.
  payload.resize(header + data.size() + data.size() / 2 + 4096);
  std::size_t written = header;
  const lzma_ret result =
      lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), payload.data(), &written, payload.size());
  if (result != LZMA_OK) {
    ADD_FAILURE() << "lzma_raw_buffer_encode: " << result;
    return {};
  }
  payload.resize(written);
  return payload;
}

}  // namespace brindle::test
