// liblzma's raw encoder as an oracle: the x86 filter and LZMA1 with or without an end marker.
#pragma once

#include <cstdint>
#include <vector>

namespace brindle::test {

// The whole payload ("BRL1" header included) of `data`, lc 3, lp 0, pb 2, a 1 MiB dictionary.
// Without an end marker the stream ends with the range coder's flush right after the last byte.
std::vector<std::uint8_t> LiblzmaPayload(const std::vector<std::uint8_t>& data, bool endMarker);

}  // namespace brindle::test
