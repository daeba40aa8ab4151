// Cuts captured 48 kHz stereo into 20 ms frames, stamps each frame on the 48 kHz clock and
// encodes it. The stamps advance by exactly one frame while capture keeps pace; only a gap of
// more than 200 ms jumps to the clock, and a clock that runs behind never moves them back.
// Audio thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture/audio/audio_sink.h"
#include "capture/celt/celt_encoder.h"

namespace brindle {

inline constexpr std::size_t kAudioFrameSamples = 1920;       // 960 stereo frames, 20 ms
inline constexpr std::uint32_t kAudioFrameTicks = 960;        // one frame on the 48 kHz clock
inline constexpr std::int32_t kAudioTimestampJumpTicks = 9600;  // 200 ms

// The stamp of the next frame: the clock `now` for the first frame and after a gap of more than
// 200 ms, else the expected stamp. The difference is a signed 32-bit one (the clock wraps).
std::uint32_t NextAudioTimestamp(std::uint32_t now, std::uint32_t expected, bool issued);

class AudioFrameAssembler {
 public:
  // Interleaved left/right samples.
  void AppendSamples(const std::int16_t* samples, std::size_t count);
  void AppendSilence(std::uint32_t frames);
  // Drops buffered samples; the stamps stay continuous.
  void ClearSamples();
  // Encodes every whole frame buffered, reading `clock` once per frame. A frame the encoder
  // refuses is dropped; it still takes its 20 ms of the timeline.
  void EncodeFrames(CeltEncoder* encoder, const std::function<std::uint32_t()>& clock, const AudioSink& sink);
  std::size_t bufferedSamples() const { return samples_.size(); }

 private:
  std::vector<std::int16_t> samples_;
  std::uint32_t expected_ = 0;
  bool issued_ = false;
};

}  // namespace brindle
