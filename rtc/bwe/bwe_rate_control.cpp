// The estimator's rate control: sent and received rates, the delay-based estimate (increase,
// hold, decrease), the loss-based cap and the target.
#include <algorithm>
#include <cmath>

#include "rtc/bwe/bwe_steps.h"

namespace {

constexpr std::int64_t kRateWindowUs = 350000;
constexpr std::int64_t kShortRateWindowUs = 120000;
constexpr std::int64_t kMinRateSpanUs = 40000;
constexpr std::int64_t kMaxStartAgeUs = 1000000;
constexpr std::int64_t kSentMergeUs = 20000;

bool Since(std::int64_t nowUs, std::int64_t eventUs, std::int64_t moreThanUs) {
  return eventUs == 0 || nowUs - eventUs > moreThanUs;
}

void PushSample(BweRateRing* ring, std::int64_t timeUs, std::uint64_t bytes) {
  ring->samples[ring->next] = {timeUs, bytes};
  ring->next = (ring->next + 1) % kBweRateSamples;
  ring->count = std::min(ring->count + 1, kBweRateSamples);
}

const BweRateSample& NthNewest(const BweRateRing* ring, int n) {
  return ring->samples[(ring->next - 1 - n + 2 * kBweRateSamples) % kBweRateSamples];
}

}  // namespace

void WindowedRate(const BweRateRing* ring, std::int64_t nowUs, std::int64_t windowUs, bool smooth, double* rate) {
  bool haveStart = false;
  std::int64_t startUs = 0;
  // Oldest sample inside (now - window, now].
  for (int i = 0; i < ring->count; ++i) {
    const BweRateSample& s = NthNewest(ring, i);
    if (s.timeUs > nowUs - windowUs && s.timeUs <= nowUs && (!haveStart || s.timeUs < startUs)) {
      startUs = s.timeUs;
      haveStart = true;
    }
  }
  if (!haveStart) {
    // Else the newest sample before the window, when it is not too old.
    for (int i = 0; i < ring->count; ++i) {
      const BweRateSample& s = NthNewest(ring, i);
      if (s.timeUs <= nowUs - windowUs && nowUs - s.timeUs <= kMaxStartAgeUs && (!haveStart || s.timeUs > startUs)) {
        startUs = s.timeUs;
        haveStart = true;
      }
    }
  }
  if (!haveStart || nowUs - startUs < kMinRateSpanUs) return;
  std::uint64_t bytes = 0;
  for (int i = 0; i < ring->count; ++i) {
    const BweRateSample& s = NthNewest(ring, i);
    if (s.timeUs > startUs && s.timeUs <= nowUs) bytes += s.bytes;
  }
  double measured = 8.0 * static_cast<double>(bytes) * 1e6 / static_cast<double>(nowUs - startUs);
  if (smooth && *rate > 0) {
    double w = *rate > measured ? 0.55 : 0.35;
    *rate = (1 - w) * *rate + w * measured;
  } else {
    *rate = measured;
  }
}

void BweRecordSentBytes(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t bytes) {
  // Packets within 20 ms of the newest sample's opening join it. The opening time stays put:
  // a sender that never pauses for 20 ms would otherwise grow one sample forever and never
  // get a rate.
  if (e->sent.count > 0 && nowUs - e->newestSentSampleUs <= kSentMergeUs) {
    BweRateSample& newest = e->sent.samples[(e->sent.next - 1 + kBweRateSamples) % kBweRateSamples];
    newest.bytes += bytes;
    newest.timeUs = nowUs;
    return;
  }
  PushSample(&e->sent, nowUs, bytes);
  e->newestSentSampleUs = nowUs;
  WindowedRate(&e->sent, nowUs, kRateWindowUs, true, &e->sendRate);
}

void BweRecordAckedBytes(BandwidthEstimator* e, std::int64_t nowUs, std::uint64_t bytes) {
  if (bytes == 0) return;
  PushSample(&e->acked, nowUs, bytes);
  WindowedRate(&e->acked, nowUs, kRateWindowUs, true, &e->ackedRate);
  WindowedRate(&e->acked, nowUs, kShortRateWindowUs, false, &e->ackedRateShort);
}

bool BweLowSending(const BandwidthEstimator* e) {
  return e->sendRate > 0 && e->sendRate < 500000 && e->sendRate < 0.5 * e->delayBasedBps &&
         e->sendRate < 0.5 * e->targetBps;
}

bool BweLightSending(const BandwidthEstimator* e) {
  return e->sendRate > 0 && e->ackedRate > 0 && e->sendRate < 2500000 && e->sendRate < 0.2 * e->delayBasedBps &&
         e->ackedRate >= 0.5 * e->sendRate && e->lossFraction < 0.02;
}

bool BweHighDelayLimited(const BandwidthEstimator* e) {
  return e->delayLevelMs > 75 && e->ackedRateShort > 0 && e->sendRate >= 2500000 &&
         e->ackedRateShort < 0.55 * e->sendRate && (e->ackedRate == 0 || e->ackedRate < 0.72 * e->sendRate);
}

bool BweFreshDelay(const BandwidthEstimator* e, std::int64_t nowUs) {
  return e->delayInitialised && nowUs - e->referenceTimeUs < 500000;
}

bool BweStaleHigh(const BandwidthEstimator* e, std::int64_t nowUs) {
  return BweFreshDelay(e, nowUs) && e->highSinceUs != 0 && nowUs - e->highSinceUs > 999999;
}

namespace {

struct ControlView {
  bool low;
  bool light;
  bool limited;
  bool fresh;
  bool justResumed;
  double level;
  double loss;
};

void Increase(BandwidthEstimator* e, std::int64_t nowUs, double elapsedS, const ControlView& v) {
  const double est = e->delayBasedBps;
  std::int64_t holdUs = (v.level < 25 && v.loss < 0.05) ? 250000 : 400000;
  if (e->controlState == kBweDecrease) {
    if (nowUs - e->lastDecreaseUs < holdUs) {
      e->lastUpdateUs = nowUs;
      return;
    }
    e->controlState = kBweIncrease;
  } else if (e->controlState == kBweHold) {
    e->controlState = kBweIncrease;
  }

  elapsedS = std::min(elapsedS, 1.0);
  if (e->recovering) {
    std::int64_t recoveryUs = (v.level < 15 && v.loss < 0.02) ? 1500000 : 4000000;
    if (nowUs - e->lastDecreaseUs > recoveryUs && v.loss < 0.05) e->recovering = 0;
  }
  // Short passes let time accumulate so that the growth is not lost to rounding.
  if (elapsedS < 0.02) return;

  double rf = BweRttFactor(e);
  double next;
  std::int64_t additiveUs = (v.level < 25 && v.loss < 0.05) ? 350000 : 750000;
  if (e->recovering && nowUs - e->lastDecreaseUs < additiveUs) {
    next = est + elapsedS * 60000;
  } else {
    double base;
    if (!e->recovering) {
      if (nowUs < e->boostUntilUs && v.loss == 0 && v.level < 20 && est < 16000000) {
        base = 2.0;
      } else {
        base = est < 10000000 ? 1.5 : 1.5 - 0.15 * rf;
      }
    } else if (v.level < 15 && v.loss < 0.05 && est < 3000000) {
      base = 2.0;
    } else if (v.level < 20 && v.loss < 0.05) {
      base = 1.65;
    } else {
      base = 1.45;
    }
    next = est * std::pow(base, elapsedS) + elapsedS * 120000;
  }

  if (e->ackedRate > 0) {
    double a = e->ackedRate;
    double cap = std::max(std::min(4 * a + 2000000, 12000000.0), (4 - 2.25 * rf) * a + 2000000 - 1000000 * rf);
    if (e->recovering || v.loss >= 0.05) {
      cap = v.loss < 0.06 ? std::min(cap, 2.25 * a + 1000000) : 1.5 * a + 500000;
    }
    if (next > cap) next = std::max(cap, est);
  }
  e->delayBasedBps = ClampRate(next, e->minBps, e->maxBps);
  e->lastUpdateUs = nowUs;
}

void Decrease(BandwidthEstimator* e, std::int64_t nowUs, const ControlView& v) {
  // An isolated overuse while sending lightly is noise, not congestion.
  if (Since(nowUs, e->lastOveruseUs, 999999) && v.light) {
    e->lastOveruseUs = nowUs;
    e->lastUpdateUs = nowUs;
    return;
  }
  e->lastOveruseUs = nowUs;

  const double est = e->delayBasedBps;
  e->controlState = kBweDecrease;
  e->recovering = 1;
  e->boostUntilUs = 0;
  double basis = e->ackedRate > 0 ? e->ackedRate : est;
  bool highLevel = !v.light && v.fresh && v.level > 75;
  double shortRate = e->ackedRateShort;
  double candidate;
  if (v.limited && shortRate > 0 && shortRate < basis) {
    candidate = shortRate;
  } else if (highLevel && shortRate > 0 && shortRate < basis) {
    candidate = std::max(shortRate, 0.6 * basis);
  } else {
    candidate = basis;
  }
  candidate *= 0.8;

  std::int64_t since = e->lastDecreaseUs == 0 ? 1000000 : nowUs - e->lastDecreaseUs;
  // Until a packet sent after the last decrease is acknowledged, its effect is not yet visible.
  bool settled = !(e->lastDecreaseUs != 0 && e->haveNewestAcked && e->newestAckedSendUs < e->lastDecreaseUs);
  bool forced = v.limited && since > 119999 && candidate < 0.7 * est;
  if (!forced && (since <= 219999 || (!settled && since <= 449999))) return;

  double sendRate = e->sendRate, acked = e->ackedRate;
  double next;
  bool gentle = !v.limited && !highLevel && sendRate > 0 && sendRate < 0.75 * est &&
                (acked == 0 || acked >= 0.5 * sendRate) &&
                ((since > 999999 && (v.level <= 75 || v.light) && v.loss < 0.06) ||
                 (v.level <= 75 && v.loss < 0.05 && acked >= 0.7 * sendRate));
  if (gentle) {
    next = 0.8 * est;
  } else {
    if (!v.limited && v.level <= 95 && v.loss < 0.05 && (v.justResumed || acked < 0.35 * sendRate)) {
      candidate = std::max(0.75 * est, candidate);
    }
    double g = (!v.limited && e->targetBps < est && 0.75 * est > candidate) ? 0.75 * est : candidate;
    next = std::min(0.8 * est, g);
  }
  e->delayBasedBps = ClampRate(next, e->minBps, e->maxBps);
  e->lastDecreaseUs = nowUs;
  e->lastUpdateUs = nowUs;
}

}  // namespace

void BweDelayBasedUpdate(BandwidthEstimator* e, std::int64_t nowUs) {
  if (!e->haveLastUpdate) {
    e->haveLastUpdate = 1;
    e->lastUpdateUs = nowUs;
  }
  double elapsedS = static_cast<double>(std::max<std::int64_t>(0, nowUs - e->lastUpdateUs)) / 1e6;

  ControlView v{};
  v.low = BweLowSending(e);
  v.level = e->delayLevelMs;
  v.loss = e->lossFraction;
  v.fresh = BweFreshDelay(e, nowUs);
  if (v.low) {
    e->appLimited = 1;
    e->boostUntilUs = 0;
  }
  if (e->appLimited && e->sendRate >= 0.4 * e->delayBasedBps) {
    e->appLimited = 0;
    e->appLimitedEndUs = nowUs;
    if (!e->recovering && v.loss == 0 && v.level < 20 && BweRttFactor(e) < 0.35) e->boostUntilUs = nowUs + 1000000;
  }
  v.justResumed = e->appLimitedEndUs != 0 && nowUs - e->appLimitedEndUs < 250000 && v.level <= 135;
  v.light = BweLightSending(e) && !BweStaleHigh(e, nowUs);
  v.limited = v.fresh && !v.justResumed && BweHighDelayLimited(e);

  if (e->detectorState == kBweOverusing) {
    e->detectorState = kBweNormal;
    if (v.low) {
      e->lastUpdateUs = nowUs;
      return;
    }
    Decrease(e, nowUs, v);
  } else if (!v.low && v.fresh && ((!v.light && v.level > 95) || v.limited)) {
    e->detectorState = kBweNormal;
    Decrease(e, nowUs, v);
  } else if (e->detectorState == kBweUnderusing || (!v.low && v.fresh && v.level > 75)) {
    e->controlState = kBweHold;
    e->lastUpdateUs = nowUs;
  } else {
    Increase(e, nowUs, elapsedS, v);
  }
}

void BweLossBasedUpdate(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t received, std::uint32_t lost) {
  if (!e->lossWindowStarted) {
    e->lossWindowStarted = 1;
    e->lossWindowStartUs = nowUs;
  }
  e->lossReceived += received;
  e->lossLost += lost;
  std::uint32_t total = e->lossReceived + e->lossLost;
  std::int64_t age = nowUs - e->lossWindowStartUs;
  // Too few packets to judge: wait for more, up to half a second.
  if (total < 100 && (total < 20 || (age < 250000 && e->lossLost < 10))) {
    if (age < 500000) return;
    if (total == 0) {
      e->lossWindowStartUs = nowUs;
      return;
    }
  }
  bool small = total < 15 || e->lossLost < 3;
  double fraction = static_cast<double>(e->lossLost) / total;
  if (!(small && fraction >= 0.02)) e->lossFraction = fraction;

  if (fraction > 0.1 && !small && !BweLowSending(e)) {
    if (Since(nowUs, e->lastLossDecreaseUs, 349999) && Since(nowUs, e->lastDecreaseUs, 249999)) {
      double factor = std::max(0.72, 1 - fraction / 2);
      double basis = (e->delayLevelMs > 100 && e->ackedRate > 0 && e->ackedRate < e->targetBps) ? e->ackedRate
                                                                                                 : e->targetBps;
      e->lossCapBps = ClampRate(basis * factor, e->minBps, e->maxBps);
      if (e->delayBasedBps > e->lossCapBps) e->delayBasedBps = e->lossCapBps;
      e->recovering = 1;
      e->controlState = kBweDecrease;
      e->lastDecreaseUs = e->lastLossDecreaseUs = nowUs;
    }
  } else if (fraction < 0.02) {
    e->lossCapBps = e->maxBps;
  } else if (fraction <= 0.08) {
    if (e->lossCapBps < e->maxBps && e->delayLevelMs < 85) {
      e->lossCapBps = ClampRate(1.35 * e->lossCapBps + 500000, e->minBps, e->maxBps);
    }
  }
  e->lossReceived = 0;
  e->lossLost = 0;
  e->lossWindowStartUs = nowUs;
}

void BweUpdateTarget(BandwidthEstimator* e, std::int64_t nowUs) {
  double g = std::min(e->delayBasedBps, e->lossCapBps);
  bool lightNotStale = BweLightSending(e) && !BweStaleHigh(e, nowUs);
  if (!BweLowSending(e) && !lightNotStale && e->recovering && e->delayInitialised &&
      nowUs - e->referenceTimeUs < 500000) {
    if (e->delayLevelMs > 130 || BweHighDelayLimited(e)) {
      // The queue is deep: follow what actually gets through until it drains.
      double m = e->ackedRate > 0 ? e->ackedRate : g;
      if (e->ackedRateShort > 0 && e->ackedRateShort < m && e->sendRate >= 2500000 &&
          e->ackedRateShort < 0.38 * e->sendRate) {
        m = e->ackedRateShort;
      }
      double v = ClampRate(m * (e->delayLevelMs > 150 ? 0.35 : 0.55), e->minBps, e->maxBps);
      double w = std::max(v, static_cast<double>(ClampRate(0.55 * e->delayBasedBps, e->minBps, e->maxBps)));
      g = std::min(g, w);
    }
  }
  e->targetBps = ClampRate(g, e->minBps, e->maxBps);
}
