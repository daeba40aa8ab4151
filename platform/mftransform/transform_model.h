// The video encoder transforms this machine has: the system's software H.264 encoder ("H264
// Encoder MFT", synchronous, on libx264) and the hardware encoders the machine model lists per
// adapter, which this machine has none of. A test lists them in "media/encoders", one a line:
//   encoder <adapterLuidLow> <h264|hevc> <x264|x265> <sync|async> [option=value ...] name=<friendly name>
// Options: profiles=<comma list of accepted MF_MT_MPEG2_PROFILE values> (default: all),
// provides=1 (the transform allocates output samples), cbsize=<bytes>, streamids=<in>,<out>
// (default: GetStreamIDs is E_NOTIMPL), delayms=<added delay per picture>, lag=<frames held
// back>, failcreate=1 (activation fails), failprobe=1 (every picture of the first instance
// fails), failencode=<n> (the n-th picture of each instance fails), streamchange=1
// (MF_E_TRANSFORM_STREAM_CHANGE before the first output), errorat=<n> (MEError at the n-th
// picture), timeshift=<100 ns added to output sample times>, silentafter=<events posted before
// the transform falls silent>.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/advapi32/securitybaseapi.h"
#include "platform/mftransform/video_encoder_backend.h"

namespace brindle::platform {

struct TransformDescription {
  std::u16string friendlyName;
  VideoCodec codec = VideoCodec::kH264;
  bool x265 = false;  // the library: x265, else libx264
  bool hardware = false;
  bool async = false;
  LUID adapter{};
  std::vector<std::uint32_t> profiles;  // accepted; empty: all
  bool providesSamples = false;
  std::uint32_t cbSize = 0;
  bool reportsStreamIds = false;
  std::uint32_t inputStreamId = 0, outputStreamId = 0;
  int delayMs = 0;
  int lagFrames = 0;
  bool failCreate = false;
  bool failProbe = false;
  int failEncodeAt = 0;  // 1-based; 0: never
  bool streamChange = false;
  int errorAt = 0;  // 1-based; 0: never
  std::int64_t timeShift = 0;
  int silentAfter = -1;  // -1: never silent
};

// One ICodecAPI::SetValue as the transform received it.
struct CodecApiWrite {
  std::string setting;  // the CODECAPI_ name without its prefix, "AVEncCommonMeanBitRate"
  std::uint32_t value = 0;  // VT_UI4's value, or 1 for VT_BOOL true
};

struct TransformCounters {
  int creations = 0;
  int encodes = 0;
  std::vector<CodecApiWrite> lastWrites;  // the writes of the newest instance
  std::uint32_t lastOutputProfile = 0;    // its accepted MF_MT_MPEG2_PROFILE; 0: none set
};

TransformDescription SystemH264Encoder();
std::vector<TransformDescription> HardwareEncodersOf(const LUID& adapter);

// Counted per friendly name, in this process.
TransformCounters CountersOf(const std::string& friendlyName);
void ResetTransformCounters();
// The creation's number for this name, from 1.
int CountCreation(const std::u16string& friendlyName);
void CountEncode(const std::u16string& friendlyName);
void RecordCodecWrite(const std::u16string& friendlyName, const CodecApiWrite& write);
void RecordOutputProfile(const std::u16string& friendlyName, std::uint32_t profile);

// How a transform's added delay passes: empty sleeps; a test may advance its own clock instead,
// so that latency verdicts do not depend on the machine's load.
void SetTransformDelaySeam(std::function<void(int delayMs)> delay);
void ApplyTransformDelay(int delayMs);

}  // namespace brindle::platform
