/*
 * Turns an encoded stream into plain values that tests can assert on. The file-based helpers build
 * an ffprobe or ffmpeg command line, run it through CommandOutput, and then parse its JSON, return
 * its text or compare the pictures it decoded. NalTypes needs no tool and scans bytes in memory.
 * No state is kept between calls.
 */
#include "tests/capture/encoder/stream_oracle.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "tests/rtc/command_output.h"

namespace brindle::test {

StreamInfo ProbeStream(const std::filesystem::path& stream, const std::string& codec) {
  const std::string json = CommandOutput("ffprobe -v error -f " + codec + " -show_streams -show_frames -of json '" +
                                         stream.string() + "'");
  StreamInfo info;
  JsonValue root = ParseJson(json);
  JsonRef streams = FindJsonMember(root, "streams");
  // Without a stream entry the fields keep their defaults, which the callers' comparisons then
  // reject.
  if (GetJsonSize(streams) > 0) {
    JsonRef s(streams->elements[0].get());
    info.profile = ReadJsonStringMember(s, "profile", "");
    info.width = static_cast<int>(ReadJsonInt64MemberOrZero(s, "width"));
    info.height = static_cast<int>(ReadJsonInt64MemberOrZero(s, "height"));
    info.hasBFrames = static_cast<int>(ReadJsonInt64Member(s, "has_b_frames", -1));
    info.level = static_cast<int>(ReadJsonInt64MemberOrZero(s, "level"));
    info.colorSpace = ReadJsonStringMember(s, "color_space", "");
    info.colorPrimaries = ReadJsonStringMember(s, "color_primaries", "");
    info.colorTransfer = ReadJsonStringMember(s, "color_transfer", "");
    info.colorRange = ReadJsonStringMember(s, "color_range", "");
  }
  JsonRef frames = FindJsonMember(root, "frames");
  for (std::size_t i = 0; i < GetJsonSize(frames); ++i) {
    JsonRef frame(frames->elements[i].get());
    // Both vectors grow together, so the same index means the same frame in each.
    info.pictTypes.push_back(ReadJsonStringMember(frame, "pict_type", ""));
    info.keyFrames.push_back(ReadJsonInt64MemberOrZero(frame, "key_frame") != 0);
  }
  return info;
}

// The null muxer discards the decoded pictures, so the run is made only for its messages.
std::string DecodeErrors(const std::filesystem::path& stream, const std::string& codec) {
  return CommandOutput("ffmpeg -nostdin -v error -f " + codec + " -i '" + stream.string() + "' -f null -");
}

double PsnrAgainstNv12(const std::filesystem::path& stream, const std::string& codec,
                       const std::filesystem::path& nv12, int width, int height) {
  // ffmpeg decodes; the comparison is ours, frame n against frame n over every plane, from the
  // error of the whole sequence (flat desktop areas decode exactly, which a mean of per-frame
  // figures would turn into infinities).
  const std::filesystem::path decoded = stream.string() + ".decoded.nv12";
  CommandOutput("ffmpeg -nostdin -v error -y -f " + codec + " -i '" + stream.string() +
                "' -f rawvideo -pix_fmt nv12 '" + decoded.string() + "'");
  std::ifstream a(decoded, std::ios::binary), b(nv12, std::ios::binary);
  // NV12 takes 12 bits per pixel: 640 x 360 gives 345,600 bytes.
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3 / 2;
  std::vector<char> x(frameBytes), y(frameBytes);
  double squared = 0;
  std::size_t compared = 0;
  // A read that falls short ends the loop, so only whole frames present in both files count.
  while (a.read(x.data(), static_cast<std::streamsize>(frameBytes)) &&
         b.read(y.data(), static_cast<std::streamsize>(frameBytes))) {
    for (std::size_t i = 0; i < frameBytes; ++i) {
      // The cast to unsigned comes first because char may be signed: a sample of 200 would
      // otherwise read as -56.
      const double d = static_cast<unsigned char>(x[i]) - static_cast<double>(static_cast<unsigned char>(y[i]));
      squared += d * d;
    }
    compared += frameBytes;
  }
  std::filesystem::remove(decoded);
  if (compared == 0) return 0.0;
  // A mean squared error of 65.025 gives 30 dB. The 1e-10 floor caps identical pictures at about
  // 148 dB instead of dividing by zero.
  return 10 * std::log10(255.0 * 255.0 / std::max(squared / static_cast<double>(compared), 1e-10));
}

std::vector<int> NalTypes(const std::uint8_t* data, std::size_t size, bool hevc) {
  std::vector<int> types;
  // The bound keeps the header byte after the start code inside the buffer. A four-byte start code
  // is found too, through its last three bytes.
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const std::uint8_t header = data[i + 3];
      // For example, an H.264 header of 0x67 gives 7, and an H.265 header of 0x40 gives 32.
      types.push_back(hevc ? (header >> 1) & 0x3F : header & 0x1F);
      // Together with the loop's increment this steps past the header byte.
      i += 3;
    }
  }
  return types;
}

}  // namespace brindle::test
