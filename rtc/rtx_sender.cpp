#include "rtc/rtx_sender.h"

#include <algorithm>

#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"
#include "rtc/srtp/srtp_session.h"

namespace {

constexpr int kMaxRetransmissions = 48;
constexpr int kMaxConstrainedRetransmissions = 24;
constexpr double kBudgetFloorBytes = -49152;
constexpr double kConstrainedBudgetFloorBytes = -16384;
constexpr double kConstrainedDelayLevelMs = 40;
// Older packets are no use to the decoder: a keyframe repairs faster.
constexpr std::uint64_t kMaxRetransmitAgeMs = 2000;
constexpr double kUnmeasuredRttMs = 20;

}  // namespace

void RetransmitNacked(RtcSession* session, const std::uint16_t* sequenceNumbers, int count) {
  RetransmitNackedAt(session, sequenceNumbers, count, NowUs());
}

void RetransmitNackedAt(RtcSession* s, const std::uint16_t* sequenceNumbers, int count, std::int64_t nowUs) {
  SrtpSession* srtp = s->srtp.load(std::memory_order_acquire);
  if (!s->offer.rtxPayloadType || !s->ice.selectedSet || !s->connected.load(std::memory_order_acquire) || !srtp) {
    return;
  }
  const std::uint64_t nowMs = static_cast<std::uint64_t>(nowUs / 1000);
  double rate, burst;
  RefillPacingBudget(s, nowUs, &rate, &burst);
  bool constrained = BweIsConstrained(&s->bwe) || s->bwe.delayLevelMs >= kConstrainedDelayLevelMs;
  int limit = constrained ? kMaxConstrainedRetransmissions : kMaxRetransmissions;
  double floor = constrained ? kConstrainedBudgetFloorBytes : kBudgetFloorBytes;
  // A packet just resent is still on its way: resending it again within about one round trip
  // would only add load.
  double rtt = s->pacerRttMs > 0 ? s->pacerRttMs : kUnmeasuredRttMs;
  double holdMs = std::clamp(rtt + std::max(s->bwe.delayLevelMs, 0.0) * 0.25 + 5, 25.0, 120.0);

  int sent = 0;
  std::int64_t bytes = 0;
  bool keyframe = false;
  for (int i = 0; i < count && sent < limit && s->pacer.budgetBytes > floor; ++i) {
    RtxHistorySlot* slot = RtxHistoryFind(s->rtxHistory, sequenceNumbers[i]);
    if (!slot || nowMs < slot->sendMs || nowMs - slot->sendMs > kMaxRetransmitAgeMs) {
      keyframe = true;
      continue;
    }
    if (slot->lastRetransmitMs && static_cast<double>(nowMs - slot->lastRetransmitMs) < holdMs) continue;

    bool hasTransportSeq = slot->transportSeqOffset >= 16 && slot->transportSeqOffset + 2 <= slot->headerLength;
    std::uint16_t transportSeq = s->transportSequenceNumber;
    std::uint8_t packet[kMaxDatagramBytes];
    int length = BuildRtxPacket(slot->packet, slot->headerLength, slot->payloadLength, s->offer.rtxPayloadType,
                                s->rtxSsrc, s->rtxSequenceNumber, slot->transportSeqOffset, transportSeq, packet);
    if (length < 0) continue;
    std::size_t protectedLength = static_cast<std::size_t>(length);
    if (SrtpProtectRtp(srtp, packet, &protectedLength, kMaxDatagramBytes) != 0) continue;
    s->rtxSequenceNumber++;
    if (hasTransportSeq) s->transportSequenceNumber++;
    if (RtcSendToPeer(s, packet, static_cast<int>(protectedLength)) != 0) continue;
    if (hasTransportSeq) BweOnPacketSent(&s->bwe, transportSeq, nowUs, static_cast<std::uint32_t>(protectedLength), 1);
    s->pacer.budgetBytes -= static_cast<double>(protectedLength);
    slot->lastRetransmitMs = nowMs ? nowMs : 1;
    sent++;
    bytes += static_cast<std::int64_t>(protectedLength);
  }
  if (sent) {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.rtxPackets += sent;
    s->stats.rtxBytes += bytes;
    s->stats.videoPackets += sent;
    s->stats.videoBytes += bytes;
  }
  if (keyframe) RtcRequestKeyframe(s);
}
