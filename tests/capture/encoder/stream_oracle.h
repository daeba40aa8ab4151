// Reads encoded streams back with ffprobe and ffmpeg: stream fields, per-frame picture types,
// decode errors and PSNR against the NV12 input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindle::test {

struct StreamInfo {
  std::string profile;
  int width = 0, height = 0;
  int hasBFrames = -1;
  int level = 0;
  std::string colorSpace, colorPrimaries, colorTransfer, colorRange;
  std::vector<std::string> pictTypes;
  std::vector<bool> keyFrames;
};

// `codec` is "h264" or "hevc" (the raw Annex B demuxer).
StreamInfo ProbeStream(const std::filesystem::path& stream, const std::string& codec);
// What `ffmpeg -v error` prints while decoding the whole stream (empty when clean).
std::string DecodeErrors(const std::filesystem::path& stream, const std::string& codec);
// Mean PSNR (all planes) of the decoded stream against raw NV12 frames.
double PsnrAgainstNv12(const std::filesystem::path& stream, const std::string& codec,
                       const std::filesystem::path& nv12, int width, int height);

// The NAL unit types of an Annex B access unit, in order (H.264: 5 bits; H.265: 6 bits).
std::vector<int> NalTypes(const std::uint8_t* data, std::size_t size, bool hevc);

}  // namespace brindle::test
