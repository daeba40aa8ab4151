// The audio thread's error line and its clock.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

namespace brindle {

// True for a success; otherwise writes "WASAPI: <step> (HRESULT 0x........)\n" to the standard
// error stream and gives false. Audio errors never reach the session: this line is their report.
bool CheckWasapi(HRESULT result, const char* step);

// The performance counter in 48 kHz ticks, truncated to 32 bits (the RTP clock of Opus).
std::uint32_t QpcTo48kHz(std::int64_t frequency);
// The same conversion of one counter value. Split into whole seconds and a remainder, so that
// counts up to 2^63 never overflow 64 bits.
std::uint32_t QpcCountTo48kHz(std::uint64_t count, std::uint64_t frequency);

}  // namespace brindle
