// Where encoded system sound goes: one Opus packet (length above 0) with its 48 kHz RTP
// timestamp. Called on the audio thread.
#pragma once

#include <cstdint>
#include <functional>

namespace brindle {

using AudioSink = std::function<void(const std::uint8_t* packet, std::int32_t length, std::uint32_t timestamp)>;

}  // namespace brindle
