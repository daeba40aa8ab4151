// The codec settings the Media Foundation encoder writes, in their order, per encode adapter:
// Intel runs peak-constrained with a fixed 100 Mb/s ceiling, NVIDIA peak-constrained with a
// minimum QP, every other adapter CBR with its maximum equal to the mean.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/codecapi/codecapi.h"

namespace brindle {

enum class CodecSetting {
  kRateControlMode,
  kMaxBitRate,
  kMinQp,
  kBufferSize,
  kMeanBitRate,
  kLowLatency,
  kBPictureCount,
  kGopSize,
  kQualityVsSpeed,
  kForceKeyFrame,
};

struct CodecSettingWrite {
  CodecSetting setting;
  std::uint32_t value;  // 1 for true when the setting is boolean
  bool operator==(const CodecSettingWrite&) const = default;
};

struct EncodeAdapterKind {
  bool isIntel = false;
  bool isNvidia = false;
};

// Before the media types: rate mode, the vendor's limits, the bitrate, low latency, no
// B-pictures, the GOP and quality-versus-speed 50.
std::vector<CodecSettingWrite> SettingsBeforeTypes(EncodeAdapterKind adapter, std::int32_t bitrate,
                                                   std::uint32_t gopSize);
// Again after the input type, as some drivers reset them there.
std::vector<CodecSettingWrite> SettingsAfterInputType(EncodeAdapterKind adapter, std::int32_t bitrate);
// A bitrate change: the mean and, except on Intel, the maximum.
std::vector<CodecSettingWrite> BitrateWrites(bool isIntel, std::int32_t bitrate);

const GUID& CodecSettingId(CodecSetting setting);
bool IsBooleanSetting(CodecSetting setting);

}  // namespace brindle
