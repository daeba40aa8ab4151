// The records of encoder selection: a candidate to try, its latency probe's statistics, the
// real-time test and the rank that orders measured candidates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/wrl/client.h"

namespace brindle {

struct EncoderCandidate {
  std::string name;         // for MfVideoEncoder::Create: "hevc_mf", "h264_mf" or "h264_mf_software"
  std::string displayName;  // shown and remembered: the name, or "h264_mf (GPU 1)" on another GPU
  Microsoft::WRL::ComPtr<ID3D11Device> device;  // the device it encodes on
};

struct EncoderProbeStats {
  double p95LatencyMs = 0;
  double meanFrameMs = 0;
  double p95DepthFrames = 0;
  bool onCaptureAdapter = false;
};

struct EncoderProbeResult {
  EncoderCandidate candidate;
  EncoderProbeStats stats;
};

// Capture adapter, output size, rate, codec (1 = H.265) and H.264 profile index.
struct EncoderCacheKey {
  std::int32_t luidHigh = 0, luidLow = 0;
  std::int32_t width = 0, height = 0;
  std::int32_t fps = 0;
  std::int32_t codec = 0;
  std::int32_t profile = 0;
  bool operator==(const EncoderCacheKey&) const = default;
};

// Keeps up with fps (at least 1): mean encode time below one frame interval and a p95 queue
// depth of at most 1.05 frames.
bool IsRealTimeProbe(const EncoderProbeStats& stats, int fps);

// Class (0 capture adapter and real-time, 1 other GPU and real-time, 2 capture adapter, 3 other
// GPU), then p95 latency, then mean time; smaller first.
struct ProbeRankKey {
  int rankClass = 0;
  double p95LatencyMs = 0;
  double meanFrameMs = 0;
};
ProbeRankKey RankKeyOf(const EncoderProbeStats& stats, int fps);
// Lexicographic; a value that does not compare (NaN) is not smaller.
bool RanksBefore(const ProbeRankKey& a, const ProbeRankKey& b);
// Stable: equal keys keep the order of probing.
void SortByRank(std::vector<EncoderProbeResult>& results, int fps);

// The element of a sorted series of n values that is its 95th percentile: ceil(0.95 n) - 1.
std::size_t Percentile95Index(std::size_t n);

// {"hevc_mf"} for H.265 (codec 1), else {"h264_mf"}.
std::vector<std::string> EncoderCandidateNames(int codec);

}  // namespace brindle
