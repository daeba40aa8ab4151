// The x86 branch-call-jump filter in the decoding direction: the encoder stored the targets of
// E8 (call) and E9 (jmp) instructions as absolute addresses so that they compress; this turns
// them back into relative ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

// Filters the whole buffer in place, as one stream from offset 0 with a fresh state. Buffers
// shorter than 5 bytes stay as they are.
void BcjX86Decode(std::uint8_t* buffer, std::size_t size);

}  // namespace brindle
