#include "rtc/video_pump.h"

#include <algorithm>

#include "rtc/byte_order.h"
#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"
#include "rtc/srtp/srtp_session.h"

namespace {

// Video older than this is not worth sending: the browser would show it late, so the queue is
// dropped and a keyframe restarts the picture. Tighter while the estimator sees congestion.
constexpr std::uint64_t kStaleLimitMs = 180;
constexpr std::uint64_t kConstrainedStaleLimitMs = 120;
// A socket blocked this long has lost the picture anyway.
constexpr std::uint64_t kBlockedDropMs = 150;
// Frame bursts need a short, clean path.
constexpr double kBurstMaxRttMs = 15;
constexpr double kBurstMaxDelayLevelMs = 15;
constexpr double kBurstMaxLoss = 0.02;
constexpr std::int64_t kBurstAfterDecreaseUs = 1500000;
constexpr std::int64_t kMinWaitUs = 50;
constexpr std::int64_t kMaxWaitUs = 15000;
constexpr std::int64_t kZeroRateWaitUs = 1000;

struct PumpTally {
  std::int64_t packets = 0;
  std::int64_t bytes = 0;
  bool keyframe = false;
};

void ApplyBitrateReset(RtcSession* s, std::int64_t nowUs) {
  if (!s->bitrateReset.exchange(0, std::memory_order_acq_rel)) return;
  std::uint32_t before = s->bwe.targetBps;
  BweSetBounds(&s->bwe, s->minBitrate.load(std::memory_order_acquire), s->maxBitrate.load(std::memory_order_acquire));
  std::uint32_t target = s->bwe.targetBps;
  {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.targetBitrate = s->stats.estimateBitrate = target;
  }
  if (target != before) {
    s->bwe.lastReportedBps = target;
    s->bwe.lastReportUs = nowUs;
    RtcNotifyTargetBitrate(s, target);
  }
}

void DropHead(RtcSession* s) {
  VideoQueuePop(&s->videoQueue);
  s->videoQueue.drops.fetch_add(1, std::memory_order_relaxed);
  s->videoSend.inFlight = 0;
}

std::uint32_t PacketTimestamp(const VideoPacketSlot* slot) { return ReadBe32(slot->packet + 4); }

bool BurstsAllowed(const RtcSession* s, bool constrained, std::int64_t nowUs) {
  const BandwidthEstimator& e = s->bwe;
  bool recoveringRecently = e.recovering && !(e.lastDecreaseUs == 0 || nowUs - e.lastDecreaseUs > kBurstAfterDecreaseUs);
  return !constrained && s->pacerRttMs < kBurstMaxRttMs && e.delayLevelMs < kBurstMaxDelayLevelMs &&
         e.lossFraction < kBurstMaxLoss && !recoveringRecently;
}

std::int64_t PacingWaitUs(double budgetBytes, double rateBps) {
  if (rateBps <= 0) return kZeroRateWaitUs;
  std::int64_t us = static_cast<std::int64_t>(-budgetBytes * 8.0 * 1e6 / rateBps) + 1;
  return std::clamp(us, kMinWaitUs, kMaxWaitUs);
}

// Protects the oldest packet in place and makes it the packet in flight: copied clear into the
// retransmission history first, then given its transport-wide number. False when it was dropped.
bool PrepareHead(RtcSession* s, SrtpSession* srtp, VideoPacketSlot* slot, std::uint64_t nowMs) {
  if (slot->length < kRtpFixedHeaderBytes || slot->length > kMaxRtpPacketBytes) {
    DropHead(s);
    return false;
  }
  RtxHistoryStore(s->rtxHistory, slot, nowMs);
  bool hasTransportSeq = slot->transportSeqOffset >= 16 && slot->transportSeqOffset + 2 <= slot->length;
  if (hasTransportSeq) WriteBe16(slot->packet + slot->transportSeqOffset, s->transportSequenceNumber);
  std::size_t length = slot->length;
  if (SrtpProtectRtp(srtp, slot->packet, &length, kMaxDatagramBytes) != 0 || length < 1 ||
      length > static_cast<std::size_t>(kMaxDatagramBytes)) {
    DropHead(s);
    return false;
  }
  slot->length = static_cast<std::uint16_t>(length);
  s->videoSend.inFlight = 1;
  s->videoSend.inFlightHasTransportSeq = hasTransportSeq;
  s->videoSend.inFlightTransportSeq = s->transportSequenceNumber;
  if (hasTransportSeq) s->transportSequenceNumber++;
  return true;
}

void OnSent(RtcSession* s, VideoPacketSlot* slot, std::int64_t nowUs, double burst, PumpTally* tally) {
  VideoSendState& v = s->videoSend;
  v.wouldBlockSinceMs = 0;
  if (v.inFlightHasTransportSeq) BweOnPacketSent(&s->bwe, v.inFlightTransportSeq, nowUs, slot->length, 0);
  if (slot->packet[1] & 0x80) {
    v.frameInProgress = 0;
  } else {
    v.frameInProgress = 1;
    v.frameTimestamp = PacketTimestamp(slot);
  }
  s->pacer.budgetBytes = std::max(s->pacer.budgetBytes - slot->length, -burst);
  tally->packets++;
  tally->bytes += slot->length;
  VideoQueuePop(&s->videoQueue);
  v.inFlight = 0;
}

}  // namespace

int PumpVideoQueue(RtcSession* session) { return PumpVideoQueueAt(session, NowUs()); }

int PumpVideoQueueAt(RtcSession* s, std::int64_t nowUs) {
  ApplyBitrateReset(s, nowUs);
  s->pacer.waitUs = 0;
  VideoSendState& v = s->videoSend;
  if (!s->ice.selectedSet || !s->connected.load(std::memory_order_acquire)) {
    VideoQueuePopAll(&s->videoQueue);
    v.inFlight = 0;
    v.frameInProgress = 0;
    return kPumpIdle;
  }
  SrtpSession* srtp = s->srtp.load(std::memory_order_acquire);
  if (!srtp) return kPumpIdle;

  const std::uint64_t nowMs = static_cast<std::uint64_t>(nowUs / 1000);
  double rate, burst;
  RefillPacingBudget(s, nowUs, &rate, &burst);
  bool constrained = BweIsConstrained(&s->bwe);
  std::uint64_t staleLimitMs = constrained ? kConstrainedStaleLimitMs : kStaleLimitMs;
  bool bursts = BurstsAllowed(s, constrained, nowUs);

  PumpTally tally;
  int result = kPumpIdle;
  while (VideoPacketSlot* slot = VideoQueuePeek(&s->videoQueue)) {
    if (s->pacer.budgetBytes < 0) {
      bool continuesFrame = v.frameInProgress && PacketTimestamp(slot) == v.frameTimestamp;
      if (!continuesFrame) {
        v.frameInProgress = 0;
        if (nowMs > slot->enqueueMs && nowMs - slot->enqueueMs > staleLimitMs) {
          s->videoQueue.drops.fetch_add(VideoQueuePopAll(&s->videoQueue), std::memory_order_relaxed);
          v.inFlight = 0;
          s->pacer.budgetBytes = burst;
          tally.keyframe = true;
          break;
        }
      }
      if (!(bursts && v.frameInProgress)) {
        s->pacer.waitUs = PacingWaitUs(s->pacer.budgetBytes, rate);
        result = kPumpPacing;
        break;
      }
    }
    if (!v.inFlight && !PrepareHead(s, srtp, slot, nowMs)) continue;

    int error = RtcSendToPeer(s, slot->packet, slot->length);
    if (error == 0) {
      OnSent(s, slot, nowUs, burst, &tally);
    } else if (error == WSAEINTR) {
      continue;
    } else if (error == WSAEWOULDBLOCK || error == WSAENOBUFS) {
      if (v.wouldBlockSinceMs == 0) v.wouldBlockSinceMs = nowMs ? nowMs : 1;
      if (nowMs - v.wouldBlockSinceMs > kBlockedDropMs) {
        DropHead(s);
        while (VideoPacketSlot* old = VideoQueuePeek(&s->videoQueue)) {
          if (nowMs <= old->enqueueMs || nowMs - old->enqueueMs <= kBlockedDropMs) break;
          DropHead(s);
        }
        v.wouldBlockSinceMs = 0;
        tally.keyframe = true;
        continue;
      }
      result = error == WSAEWOULDBLOCK ? kPumpWouldBlock : kPumpNoBuffers;
      break;
    } else {
      DropHead(s);
    }
  }

  if (tally.packets) {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.videoPackets += tally.packets;
    s->stats.videoBytes += tally.bytes;
  }
  if (tally.keyframe) RtcRequestKeyframe(s);
  return result;
}
