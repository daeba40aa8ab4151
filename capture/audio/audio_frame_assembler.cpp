/*
 * Holds captured samples in one buffer until whole frames can be encoded. Appending adds at the
 * end and EncodeFrames takes from the front, carrying the expected stamp from one call to the
 * next.
 */
#include "capture/audio/audio_frame_assembler.h"

namespace brindle {

std::uint32_t NextAudioTimestamp(std::uint32_t now, std::uint32_t expected, bool issued) {
  if (!issued) return now;
  // Unsigned subtraction then conversion: the wrap of the 32-bit clock is no overflow.
  const auto ahead = static_cast<std::int32_t>(now - expected);
  return ahead <= kAudioTimestampJumpTicks ? expected : now;
}

void AudioFrameAssembler::AppendSamples(const std::int16_t* samples, std::size_t count) {
  samples_.insert(samples_.end(), samples, samples + count);
}

void AudioFrameAssembler::AppendSilence(std::uint32_t frames) {
  samples_.resize(samples_.size() + static_cast<std::size_t>(frames) * 2, 0);
}

void AudioFrameAssembler::ClearSamples() { samples_.clear(); }

void AudioFrameAssembler::EncodeFrames(CeltEncoder* encoder, const std::function<std::uint32_t()>& clock,
                                       const AudioSink& sink) {
  std::uint8_t packet[kCeltPacketBytes];
  std::size_t consumed = 0;
  while (samples_.size() - consumed >= kAudioFrameSamples) {
    const std::uint32_t timestamp = NextAudioTimestamp(clock(), expected_, issued_);
    const int length = CeltEncodeFrame(encoder, samples_.data() + consumed, packet);
    if (length > 0 && sink) sink(packet, length, timestamp);
    expected_ = timestamp + kAudioFrameTicks;
    issued_ = true;
    consumed += kAudioFrameSamples;
  }
  // Up to 1919 samples stay for the next call; one erase after the loop avoids shifting the buffer
  // per frame.
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

}  // namespace brindle
