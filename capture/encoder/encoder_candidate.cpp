/*
 * Turns probe statistics into a verdict and an order: the real-time test feeds the rank class, and
 * the class leads the sort key.
 */
#include "capture/encoder/encoder_candidate.h"

#include <algorithm>
#include <cmath>

namespace brindle {

bool IsRealTimeProbe(const EncoderProbeStats& stats, int fps) {
  const int rate = std::max(1, fps);
  // At 60 fps the mean has to stay below 16.67 ms.
  return stats.meanFrameMs < 1000.0 / rate && stats.p95DepthFrames <= 1.05;
}

ProbeRankKey RankKeyOf(const EncoderProbeStats& stats, int fps) {
  const bool realTime = IsRealTimeProbe(stats, fps);
  // Being real-time outweighs the adapter: a fast encoder on another GPU (1) beats a slow one on
  // the capture GPU (2).
  const int rankClass = (realTime ? 0 : 2) + (stats.onCaptureAdapter ? 0 : 1);
  return {rankClass, stats.p95LatencyMs, stats.meanFrameMs};
}

bool RanksBefore(const ProbeRankKey& a, const ProbeRankKey& b) {
  if (a.rankClass != b.rankClass) return a.rankClass < b.rankClass;
  if (a.p95LatencyMs < b.p95LatencyMs) return true;
  if (b.p95LatencyMs < a.p95LatencyMs) return false;
  return a.meanFrameMs < b.meanFrameMs;
}

void SortByRank(std::vector<EncoderProbeResult>& results, int fps) {
  const auto before = [fps](const EncoderProbeResult& a, const EncoderProbeResult& b) {
    return RanksBefore(RankKeyOf(a.stats, fps), RankKeyOf(b.stats, fps));
  };
  // Insertion sort swaps only on a strict win, which keeps ties in place, and it ends even when
  // NaN makes the order inconsistent, where std::sort would be undefined.
  for (std::size_t i = 1; i < results.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(results[j], results[j - 1]); --j) std::swap(results[j], results[j - 1]);
  }
}

// For 20 values this is index 18, for 14 the last one, 13.
std::size_t Percentile95Index(std::size_t n) {
  if (n == 0) return 0;
  // Integer form of ceil(0.95 n), free of the rounding of 0.95 in binary.
  return (95 * n + 99) / 100 - 1;
}

std::vector<std::string> EncoderCandidateNames(int codec) {
  return codec == 1 ? std::vector<std::string>{"hevc_mf"} : std::vector<std::string>{"h264_mf"};
}

}  // namespace brindle
