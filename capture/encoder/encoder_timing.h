// The arithmetic of the Media Foundation encoder, kept apart so that its tables can be checked
// alone: the GOP, the profile ladder, each input's sample time and duration, the bitrate stretch
// of slow repeats, and the 90 kHz stamp of an output that matches no input record.
#pragma once

#include <cstdint>
#include <vector>

namespace brindle {

// H.265: min(7200, fps x 240); H.264: fps x 4.
std::uint32_t EncoderGopSize(bool hevc, int fps);

// The MF_MT_MPEG2_PROFILE values an H.264 encoder is offered, in order: index 2 starts at High
// (100), 1 at Main (77), any other at Constrained Baseline (256); Baseline (66) ends the ladder.
std::vector<std::uint32_t> H264ProfileLadder(int profileIndex);

struct SampleTiming {
  std::int64_t duration = 0;    // 100 ns units
  std::int64_t sampleTime = 0;  // 100 ns units
};

// N = 10,000,000 / fps; L = max(N, 2,500,000) for a repeat, else 2 N. The first input lasts N
// from 0; later ones last the 90 kHz step since the last input clamped to [N, L] (N when the
// stamp went backwards or repeated) and start where the last one ended.
std::int64_t NominalDuration(int fps);
SampleTiming NextSampleTiming(int fps, bool repeat, bool hasLast, std::uint32_t timestamp,
                              std::uint64_t lastTimestamp, std::int64_t lastSampleTime);

// A slow repeat keeps the bits per frame of the nominal rate: D x B / N, at least B and at most
// max(B, min(8 B, 100,000,000)) (in 64 bits, so that targets above 100 Mb/s stay defined). Intel
// adapters, regular frames and frames of nominal length keep B.
std::int32_t StretchedBitrate(std::int32_t target, bool isIntel, bool repeat, std::int64_t duration,
                              std::int64_t nominal);

// The 90 kHz stamp of an output whose sample time S matches no input: the newest input record's
// stamp moved by (S - its sample time) x 9 / 1000, in 64 bits and cut to 32; without any record,
// S x 9 / 1000.
std::uint64_t UnmatchedOutputTimestamp(bool haveNewest, std::uint64_t newestTimestamp, std::int64_t newestSampleTime,
                                       std::int64_t sampleTime);

}  // namespace brindle
