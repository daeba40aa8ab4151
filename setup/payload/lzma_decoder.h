// Our LZMA decoder for the installer payload (the bitstream of the LZMA SDK: range coder with
// 11-bit probabilities, twelve states, literal, match, short-rep and rep-match coding).
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

// Decodes the payload `resource` (header included) into `output`, which must hold the header's
// unpackedSize bytes, then runs BcjX86Decode over it. `probabilities` is the decoder's model,
// at least the header's probabilityBytes (counted here in 16-bit counters). True only when
// exactly unpackedSize bytes were produced from a well-formed stream within the resource: a rep
// match before any output, a distance beyond the output or the dictionary, a match longer than
// what is left, an end marker before the end, or a read past the resource all fail.
bool LzmaDecode(const std::uint8_t* resource, std::size_t resourceSize, std::uint8_t* output, std::size_t outputSize,
                std::uint16_t* probabilities, std::size_t probabilityCount);

}  // namespace brindle
