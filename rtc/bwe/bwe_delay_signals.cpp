// The estimator's delay signals: inter-arrival grouping, the trendline detector with its
// adaptive threshold, and the queueing-delay level against a windowed minimum one-way delay.
#include <algorithm>
#include <cmath>

#include "rtc/bwe/bwe_steps.h"

namespace {

// Packets sent within one 5 ms burst arrive as one group; a group also ends when its arrivals
// spread over more than 35 ms.
constexpr std::int64_t kGroupSendSpanUs = 5000;
constexpr std::int64_t kGroupArrivalSpanUs = 35000;

constexpr double kTrendSmoothing = 0.9;
constexpr int kTrendMinSamples = 5;
constexpr int kMaxSampleCount = 1000;
constexpr double kTrendGainSamples = 60;
constexpr double kTrendGain = 4;
constexpr double kOveruseTimeMs = 85;
constexpr double kThresholdDown = 0.00018;
constexpr double kThresholdUp = 0.0087;
constexpr double kThresholdMin = 6;
constexpr double kThresholdMax = 600;
// A trend far outside the threshold is an outlier (a route change, a pause) and must not
// drag the threshold.
constexpr double kThresholdOutlierMargin = 15;

constexpr std::int64_t kDelayWindowUs = 10000000;
constexpr std::int64_t kReferenceMoveUs = 3000;
constexpr std::int64_t kFlatRebaseUs = 600000;

void OpenGroup(BweGroup* g, std::int64_t sendUs, std::int64_t arrivalUs) {
  *g = {1, sendUs, sendUs, arrivalUs, arrivalUs};
}

}  // namespace

void BweInterArrivalUpdate(BandwidthEstimator* e, std::int64_t sendUs, std::int64_t arrivalUs) {
  BweGroup* cur = &e->currentGroup;
  if (!cur->valid) {
    OpenGroup(cur, sendUs, arrivalUs);
    return;
  }
  if (sendUs < cur->firstSendUs) return;  // reordered into an older group
  if (sendUs - cur->firstSendUs > kGroupSendSpanUs || arrivalUs - cur->firstArrivalUs > kGroupArrivalSpanUs) {
    const BweGroup* prev = &e->previousGroup;
    if (prev->valid) {
      double sendDeltaMs = static_cast<double>(cur->lastSendUs - prev->lastSendUs) / 1000.0;
      if (sendDeltaMs >= 0 && sendDeltaMs < 1000) {
        double arrivalDeltaMs = static_cast<double>(cur->lastArrivalUs - prev->lastArrivalUs) / 1000.0;
        if ((sendDeltaMs > 0 || arrivalDeltaMs > 5) && arrivalDeltaMs > -1000 && arrivalDeltaMs < 2000) {
          BweTrendlineUpdate(e, static_cast<double>(cur->lastArrivalUs) / 1000.0, arrivalDeltaMs - sendDeltaMs);
        }
      }
    }
    e->previousGroup = *cur;
    OpenGroup(cur, sendUs, arrivalUs);
    return;
  }
  if (sendUs >= cur->lastSendUs) {
    cur->lastSendUs = sendUs;
    cur->lastArrivalUs = arrivalUs;
  }
}

double BweTrendlineSlope(const BandwidthEstimator* e) {
  int n = e->trendStored;
  double sumX = 0, sumY = 0;
  for (int i = 0; i < n; ++i) {
    sumX += e->trendSamples[i].x;
    sumY += e->trendSamples[i].y;
  }
  double meanX = sumX / n, meanY = sumY / n;
  double num = 0, den = 0;
  for (int i = 0; i < n; ++i) {
    double dx = e->trendSamples[i].x - meanX;
    num += dx * (e->trendSamples[i].y - meanY);
    den += dx * dx;
  }
  return den <= 1e-9 ? 0.0 : num / den;
}

void BweTrendlineUpdate(BandwidthEstimator* e, double arrivalMs, double delayDeltaMs) {
  if (!e->haveFirstArrival) {
    e->firstArrivalMs = arrivalMs;
    e->haveFirstArrival = 1;
  }
  double elapsedMs = std::clamp(arrivalMs - e->lastArrivalMs, 0.0, 500.0);
  e->lastArrivalMs = arrivalMs;
  e->sampleCount = std::min(e->sampleCount + 1, kMaxSampleCount);

  e->accumulatedDelayMs += delayDeltaMs;
  e->smoothedDelayMs = kTrendSmoothing * e->smoothedDelayMs + (1 - kTrendSmoothing) * e->accumulatedDelayMs;
  e->trendSamples[e->trendNext] = {arrivalMs - e->firstArrivalMs, e->smoothedDelayMs};
  e->trendNext = (e->trendNext + 1) % kBweTrendSamples;
  e->trendStored = std::min(e->trendStored + 1, kBweTrendSamples);

  double slope = e->trendStored >= kTrendMinSamples ? BweTrendlineSlope(e) : 0.0;
  double m = std::min(static_cast<double>(e->sampleCount), kTrendGainSamples) * slope * kTrendGain;

  if (m > e->threshold) {
    e->overuseTimeMs = e->overuseTimeMs < 0 ? elapsedMs / 2 : e->overuseTimeMs + elapsedMs;
    int countBefore = e->overuseCount;
    e->overuseCount++;
    if (e->overuseTimeMs > kOveruseTimeMs && countBefore >= 1 && e->previousModifiedTrend <= m) {
      e->detectorState = kBweOverusing;
      e->overuseTimeMs = 0;
      e->overuseCount = 0;
    }
  } else {
    e->overuseTimeMs = -1;
    e->overuseCount = 0;
    e->detectorState = m < -e->threshold ? kBweUnderusing : kBweNormal;
  }

  double absM = std::fabs(m);
  if (absM <= e->threshold + kThresholdOutlierMargin) {
    double dt = std::min(elapsedMs, 100.0);
    if (e->threshold > absM) {
      e->threshold -= e->threshold * kThresholdDown * dt;
    } else {
      e->threshold += (absM - e->threshold) * kThresholdUp * dt;
    }
    e->threshold = std::clamp(e->threshold, kThresholdMin, kThresholdMax);
  }
  e->previousModifiedTrend = m;
}

void BweDelayLevelUpdate(BandwidthEstimator* e, std::int64_t nowUs, std::int64_t d) {
  if (!e->delayInitialised) {
    e->delayInitialised = 1;
    e->minDelayCurrentUs = e->minDelayPreviousUs = d;
    e->delayWindowStartUs = nowUs;
    e->referenceDelayUs = d;
    e->referenceTimeUs = nowUs;
    e->highSinceUs = 0;
    e->delayLevelMs = 0;
    return;
  }
  if (nowUs - e->delayWindowStartUs >= kDelayWindowUs) {
    e->minDelayPreviousUs = e->minDelayCurrentUs;
    e->delayWindowStartUs = nowUs;
    e->minDelayCurrentUs = d;
  } else if (d < e->minDelayCurrentUs) {
    e->minDelayCurrentUs = d;
  }
  std::int64_t base = std::min(e->minDelayCurrentUs, e->minDelayPreviousUs);
  e->delayLevelMs = static_cast<double>(std::max<std::int64_t>(0, d - base)) / 1000.0;

  std::int64_t moved = d - e->referenceDelayUs;
  if (moved >= kReferenceMoveUs || moved <= -kReferenceMoveUs) {
    e->referenceDelayUs = d;
    e->referenceTimeUs = nowUs;
  } else if (e->delayLevelMs > 50 && nowUs - e->referenceTimeUs >= kFlatRebaseUs) {
    // A high delay that stays flat is a longer path, not a queue: it becomes the new base.
    e->minDelayCurrentUs = e->minDelayPreviousUs = d;
    e->referenceDelayUs = d;
    e->referenceTimeUs = nowUs;
    e->delayWindowStartUs = nowUs;
    e->highSinceUs = 0;
    e->delayLevelMs = 0;
  }
  if (e->delayLevelMs > 95) {
    if (e->highSinceUs == 0) e->highSinceUs = nowUs;
  } else if (e->delayLevelMs <= 75) {
    e->highSinceUs = 0;
  }
}
