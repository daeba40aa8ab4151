/*
 * Builds the encoder's settings as ordered lists of plain values and maps each setting to its
 * Media Foundation GUID; nothing here touches an encoder. Both start-up lists open with the rate
 * mode and take their bitrate entries from BitrateWrites, so starting and changing a bitrate
 * follow the same vendor rule.
 */
#include "capture/encoder/codec_settings.h"

#include <algorithm>

namespace brindle {
namespace {

constexpr std::uint32_t kIntelMaxBitrate = 100'000'000;
constexpr std::uint32_t kNvidiaMinQp = 20;
constexpr std::uint32_t kQualityVsSpeed = 50;

// The vendor choice here has to agree with the limits written below: peak-constrained adapters get
// a ceiling or a minimum QP beside it.
std::uint32_t RateMode(EncodeAdapterKind adapter) {
  return adapter.isIntel || adapter.isNvidia ? eAVEncCommonRateControlMode_PeakConstrainedVBR
                                             : eAVEncCommonRateControlMode_CBR;
}

// Half a second of the stream.
std::uint32_t BufferSize(std::int32_t bitrate) { return static_cast<std::uint32_t>(std::max(1, bitrate / 2)); }

void Append(std::vector<CodecSettingWrite>& writes, const std::vector<CodecSettingWrite>& more) {
  writes.insert(writes.end(), more.begin(), more.end());
}

}  // namespace

std::vector<CodecSettingWrite> SettingsBeforeTypes(EncodeAdapterKind adapter, std::int32_t bitrate,
                                                   std::uint32_t gopSize) {
  std::vector<CodecSettingWrite> writes = {{CodecSetting::kRateControlMode, RateMode(adapter)}};
  if (adapter.isIntel) {
    // Intel's maximum is this fixed ceiling, which is why BitrateWrites leaves the maximum out for
    // it. It gets no buffer size.
    writes.push_back({CodecSetting::kMaxBitRate, kIntelMaxBitrate});
  } else {
    if (adapter.isNvidia) writes.push_back({CodecSetting::kMinQp, kNvidiaMinQp});
    // At 8,000,000 bits per second the buffer is 4,000,000 bits; a bitrate of 1 or less still
    // gives 1.
    writes.push_back({CodecSetting::kBufferSize, BufferSize(bitrate)});
  }
  Append(writes, BitrateWrites(adapter.isIntel, bitrate));
  Append(writes, {{CodecSetting::kLowLatency, 1},
                  {CodecSetting::kBPictureCount, 0},
                  {CodecSetting::kGopSize, gopSize},
                  {CodecSetting::kQualityVsSpeed, kQualityVsSpeed}});
  return writes;
}

// Leaves out B-pictures, GOP and quality-versus-speed, and here only NVIDIA gets a buffer size.
// Low latency comes before the bitrate in this list, after it in the first.
std::vector<CodecSettingWrite> SettingsAfterInputType(EncodeAdapterKind adapter, std::int32_t bitrate) {
  std::vector<CodecSettingWrite> writes = {{CodecSetting::kRateControlMode, RateMode(adapter)}};
  if (adapter.isIntel) writes.push_back({CodecSetting::kMaxBitRate, kIntelMaxBitrate});
  if (adapter.isNvidia) {
    writes.push_back({CodecSetting::kMinQp, kNvidiaMinQp});
    writes.push_back({CodecSetting::kBufferSize, BufferSize(bitrate)});
  }
  writes.push_back({CodecSetting::kLowLatency, 1});
  Append(writes, BitrateWrites(adapter.isIntel, bitrate));
  return writes;
}

std::vector<CodecSettingWrite> BitrateWrites(bool isIntel, std::int32_t bitrate) {
  // Without a positive bitrate nothing is written; the cast below would turn a negative one into a
  // huge unsigned value.
  if (bitrate <= 0) return {};
  const auto value = static_cast<std::uint32_t>(bitrate);
  if (isIntel) return {{CodecSetting::kMeanBitRate, value}};
  return {{CodecSetting::kMeanBitRate, value}, {CodecSetting::kMaxBitRate, value}};
}

const GUID& CodecSettingId(CodecSetting setting) {
  switch (setting) {
    case CodecSetting::kRateControlMode: return CODECAPI_AVEncCommonRateControlMode;
    case CodecSetting::kMaxBitRate: return CODECAPI_AVEncCommonMaxBitRate;
    case CodecSetting::kMinQp: return CODECAPI_AVEncVideoMinQP;
    case CodecSetting::kBufferSize: return CODECAPI_AVEncCommonBufferSize;
    case CodecSetting::kMeanBitRate: return CODECAPI_AVEncCommonMeanBitRate;
    case CodecSetting::kLowLatency: return CODECAPI_AVLowLatencyMode;
    case CodecSetting::kBPictureCount: return CODECAPI_AVEncMPVDefaultBPictureCount;
    case CodecSetting::kGopSize: return CODECAPI_AVEncMPVGOPSize;
    case CodecSetting::kQualityVsSpeed: return CODECAPI_AVEncCommonQualityVsSpeed;
    case CodecSetting::kForceKeyFrame: return CODECAPI_AVEncVideoForceKeyFrame;
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above. A new
  // setting needs its own case, or it would be written as the mean bitrate.
  return CODECAPI_AVEncCommonMeanBitRate;
}

// Force-keyframe counts as a number here, not as a boolean.
bool IsBooleanSetting(CodecSetting setting) { return setting == CodecSetting::kLowLatency; }

}  // namespace brindle
