// Bookkeeping and feedback parsing of the estimator; the signals and the control live in
// bwe_delay_signals.cpp and bwe_rate_control.cpp.
#include "rtc/bwe/bandwidth_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rtc/bwe/bwe_steps.h"
#include "rtc/byte_order.h"

namespace {

constexpr std::uint32_t kDefaultMinBps = 300000;
constexpr std::uint32_t kDefaultMaxBps = 25000000;
constexpr double kStartBps = 4000000;
constexpr double kInitialThreshold = 12.5;
constexpr std::int64_t kRttWindowUs = 5000000;
constexpr std::int64_t kRttStaleWindowUs = 10000000;
constexpr int kMaxFeedbackStatuses = 4096;
constexpr std::int64_t kReferenceTimeUnitUs = 64000;  // transport-cc reference time is in 64 ms
constexpr std::int64_t kDeltaUnitUs = 250;            // receive deltas are in 250 us

void SetFeedbackBit(BandwidthEstimator* e, std::uint16_t seq) {
  unsigned bit = seq % kBweFeedbackBits;
  e->feedbackSeen[bit / 8] = static_cast<std::uint8_t>(e->feedbackSeen[bit / 8] | (1u << (bit % 8)));
}

void ClearFeedbackBit(BandwidthEstimator* e, std::uint16_t seq) {
  unsigned bit = seq % kBweFeedbackBits;
  e->feedbackSeen[bit / 8] = static_cast<std::uint8_t>(e->feedbackSeen[bit / 8] & ~(1u << (bit % 8)));
}

bool FeedbackBit(const BandwidthEstimator* e, std::uint16_t seq) {
  unsigned bit = seq % kBweFeedbackBits;
  return (e->feedbackSeen[bit / 8] >> (bit % 8)) & 1;
}

bool SeqNewer(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b) > 0; }

// The parsed body of one feedback packet; filled completely before the estimator changes.
struct ParsedFeedback {
  std::uint16_t baseSeq;
  std::uint32_t count;
  std::uint32_t referenceTime;
  std::uint8_t symbols[kMaxFeedbackStatuses];
  const std::uint8_t* deltas;
};

bool ParseFeedback(const std::uint8_t* p, std::uint32_t length, ParsedFeedback* out) {
  if (!p || length < 20) return false;
  if ((p[0] >> 6) != 2 || p[1] != 205 || (p[0] & 0x1F) != 15) return false;
  if (p[0] & 0x20) {
    std::uint8_t padding = p[length - 1];
    if (padding == 0 || padding > length - 20) return false;
    length -= padding;
  }
  out->baseSeq = ReadBe16(p + 12);
  out->count = ReadBe16(p + 14);
  out->referenceTime = ReadBe24(p + 16);
  if (out->count < 1 || out->count > kMaxFeedbackStatuses) return false;

  std::uint32_t pos = 20, known = 0, deltaBytes = 0;
  while (known < out->count) {
    if (pos + 2 > length) return false;
    std::uint16_t chunk = ReadBe16(p + pos);
    pos += 2;
    if ((chunk & 0x8000) == 0) {
      std::uint8_t symbol = (chunk >> 13) & 3;
      std::uint32_t run = chunk & 0x1FFF;
      if (run == 0) return false;
      for (std::uint32_t i = 0; i < run && known < out->count; ++i) out->symbols[known++] = symbol;
    } else if (chunk & 0x4000) {
      for (int i = 0; i < 7 && known < out->count; ++i) out->symbols[known++] = (chunk >> (12 - 2 * i)) & 3;
    } else {
      for (int i = 0; i < 14 && known < out->count; ++i) out->symbols[known++] = (chunk >> (13 - i)) & 1;
    }
  }
  for (std::uint32_t i = 0; i < out->count; ++i) {
    if (out->symbols[i] == 1) deltaBytes += 1;
    if (out->symbols[i] == 2) deltaBytes += 2;
  }
  if (length - pos < deltaBytes) return false;
  out->deltas = p + pos;
  return true;
}

}  // namespace

std::uint32_t ClampRate(double value, double lo, double hi) {
  if (!(value >= lo)) value = lo;  // NaN included
  if (value > hi) value = hi;
  return static_cast<std::uint32_t>(value);
}

void BweInit(BandwidthEstimator* e, std::uint32_t minBps, std::uint32_t maxBps) {
  std::memset(e, 0, sizeof(*e));
  e->minBps = minBps ? minBps : kDefaultMinBps;
  e->maxBps = maxBps ? maxBps : kDefaultMaxBps;
  if (e->maxBps < e->minBps) e->maxBps = e->minBps;
  e->delayBasedBps = e->targetBps = e->lastReportedBps = ClampRate(kStartBps, e->minBps, e->maxBps);
  e->lossCapBps = e->maxBps;
  e->threshold = kInitialThreshold;
  e->overuseTimeMs = -1;
  e->detectorState = kBweNormal;
}

void BweSetBounds(BandwidthEstimator* e, std::uint32_t minBps, std::uint32_t maxBps) {
  if (minBps) e->minBps = minBps;
  if (maxBps) e->maxBps = maxBps;
  if (e->maxBps < e->minBps) e->maxBps = e->minBps;
  e->delayBasedBps = ClampRate(e->delayBasedBps, e->minBps, e->maxBps);
  e->lossCapBps = ClampRate(e->lossCapBps, e->minBps, e->maxBps);
  e->targetBps = ClampRate(std::min(e->delayBasedBps, e->lossCapBps), e->minBps, e->maxBps);
}

void BweOnPacketSent(BandwidthEstimator* e, std::uint16_t transportSeq, std::int64_t sendUs, std::uint32_t sizeBytes,
                     int isRetransmit) {
  BweSentPacket& slot = e->history[transportSeq % kBweHistorySlots];
  slot.sequenceNumber = transportSeq;
  slot.sizeBytes = static_cast<std::uint16_t>(std::min<std::uint32_t>(sizeBytes, 0xFFFF));
  slot.valid = 1;
  slot.retransmission = isRetransmit ? 1 : 0;
  slot.feedbackState = 0;
  slot.sendUs = sendUs;
  ClearFeedbackBit(e, transportSeq);
  if (!e->anySent || SeqNewer(transportSeq, e->highestSentSeq)) {
    e->highestSentSeq = transportSeq;
    e->anySent = 1;
  }
  BweRecordSentBytes(e, sendUs, sizeBytes);
}

void BweOnRtt(BandwidthEstimator* e, double rttMs, std::int64_t nowUs) {
  if (!std::isfinite(rttMs) || rttMs <= 0) return;
  e->latestRttMs = rttMs;
  if (!e->haveRtt) {
    e->haveRtt = 1;
    e->minRttCurrentMs = e->minRttPreviousMs = rttMs;
    e->rttWindowStartUs = nowUs;
  } else if (nowUs - e->rttWindowStartUs >= kRttWindowUs) {
    e->minRttPreviousMs = nowUs - e->rttWindowStartUs >= kRttStaleWindowUs ? rttMs : e->minRttCurrentMs;
    e->minRttCurrentMs = rttMs;
    e->rttWindowStartUs = nowUs;
  } else if (rttMs < e->minRttCurrentMs) {
    e->minRttCurrentMs = rttMs;
  }
  e->filteredMinRttMs = (e->minRttPreviousMs > 0 && e->minRttPreviousMs < e->minRttCurrentMs) ? e->minRttPreviousMs
                                                                                                : e->minRttCurrentMs;
}

double BweRttFactor(const BandwidthEstimator* e) {
  double rtt = e->filteredMinRttMs > 0 ? e->filteredMinRttMs : e->latestRttMs;
  return std::clamp((rtt - 20.0) / 60.0, 0.0, 1.0);
}

bool BweIsConstrained(const BandwidthEstimator* e) {
  return e->detectorState == kBweOverusing || e->controlState == kBweDecrease;
}

int BweRttFastStart(BandwidthEstimator* e, double rttMs, std::int64_t nowUs, std::uint32_t* target) {
  BweOnRtt(e, rttMs, nowUs);
  if (!std::isfinite(rttMs) || rttMs <= 0 || rttMs >= 20 || e->recovering || e->sampleCount > 0) return 0;
  double jump = 10000000;
  if (rttMs < 15) jump = e->maxBps >= 30000000 ? 18000000 : 12000000;
  std::uint32_t jumpBps = ClampRate(jump, e->minBps, e->maxBps);
  if (e->delayBasedBps >= jumpBps) return 0;
  e->delayBasedBps = jumpBps;
  e->targetBps = e->lastReportedBps = ClampRate(std::min(jumpBps, e->lossCapBps), e->minBps, e->maxBps);
  if (target) *target = e->targetBps;
  return 1;
}

int BweOnTransportFeedback(BandwidthEstimator* e, const std::uint8_t* packet, std::uint32_t length,
                           std::int64_t nowUs, std::uint32_t* target) {
  ParsedFeedback fb;  // 4 KiB on the stack: no allocation per feedback
  if (!ParseFeedback(packet, length, &fb)) return -1;

  if (!e->haveReferenceTime) {
    e->haveReferenceTime = 1;
    e->arrivalBaseUs = 0;
  } else {
    // Signed 24-bit difference: the reference time wraps every 12 days of 64 ms units.
    std::int32_t diff = static_cast<std::int32_t>((fb.referenceTime - e->lastReferenceTime) << 8) >> 8;
    e->arrivalBaseUs += static_cast<std::int64_t>(diff) * kReferenceTimeUnitUs;
  }
  e->lastReferenceTime = fb.referenceTime;

  std::int64_t arrivalUs = e->arrivalBaseUs;
  const std::uint8_t* delta = fb.deltas;
  std::uint64_t ackedBytes = 0;
  std::uint32_t received = 0, lost = 0;
  bool haveDelay = false;
  std::int64_t lastDelayUs = 0;
  for (std::uint32_t i = 0; i < fb.count; ++i) {
    std::uint16_t seq = static_cast<std::uint16_t>(fb.baseSeq + i);
    std::uint8_t symbol = fb.symbols[i];
    if (symbol == 1) {
      arrivalUs += static_cast<std::int64_t>(*delta++) * kDeltaUnitUs;
    } else if (symbol == 2) {
      arrivalUs += static_cast<std::int64_t>(static_cast<std::int16_t>(ReadBe16(delta))) * kDeltaUnitUs;
      delta += 2;
    }
    BweSentPacket& slot = e->history[seq % kBweHistorySlots];
    if (!slot.valid) continue;
    if (slot.sequenceNumber == seq) {
      if (symbol != 0 && slot.feedbackState != 2) {
        slot.feedbackState = 2;
        SetFeedbackBit(e, seq);
        ackedBytes += slot.sizeBytes;
        received++;
        if (symbol != 3) {
          lastDelayUs = arrivalUs - slot.sendUs;
          haveDelay = true;
          if (!e->haveNewestAcked || slot.sendUs > e->newestAckedSendUs) {
            e->newestAckedSendUs = slot.sendUs;
            e->haveNewestAcked = 1;
          }
          BweInterArrivalUpdate(e, slot.sendUs, arrivalUs);
        }
      } else if (symbol == 0 && slot.feedbackState == 0) {
        slot.feedbackState = 1;
        SetFeedbackBit(e, seq);
        lost++;
      }
    } else {
      // The slot was reused by a newer packet; count this one once, from the coverage bitmap.
      std::uint16_t behind = static_cast<std::uint16_t>(e->highestSentSeq - seq);
      if (!SeqNewer(seq, e->highestSentSeq) && behind <= 16383 && !FeedbackBit(e, seq)) {
        SetFeedbackBit(e, seq);
        if (symbol != 0) {
          received++;
        } else {
          lost++;
        }
      }
    }
  }

  if (haveDelay) BweDelayLevelUpdate(e, nowUs, lastDelayUs);
  BweRecordAckedBytes(e, nowUs, ackedBytes);
  BweDelayBasedUpdate(e, nowUs);
  BweLossBasedUpdate(e, nowUs, received, lost);
  BweUpdateTarget(e, nowUs);
  return BweReportTarget(e, nowUs, target);
}

int BweReportTarget(BandwidthEstimator* e, std::int64_t nowUs, std::uint32_t* target) {
  // Small moves wait up to 200 ms so that the encoder is not reconfigured on every feedback.
  bool differs = e->targetBps != e->lastReportedBps;
  double move = std::fabs(static_cast<double>(e->targetBps) - static_cast<double>(e->lastReportedBps));
  if (e->lastReportUs == 0 || move >= 0.05 * e->lastReportedBps || (differs && nowUs - e->lastReportUs >= 200000)) {
    e->lastReportedBps = e->targetBps;
    e->lastReportUs = nowUs;
    if (target) *target = e->targetBps;
    return 1;
  }
  return 0;
}
