// The caller's media: video access units into the send queue, Opus frames into the audio ring,
// data-channel messages into the SCTP send ring. Any thread; the network thread sends them.
#include <cstring>

#include "rtc/sctp/data_channel.h"
#include "rtc/rtp/frame_packet_sink.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/h265_packetizer.h"
#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"
#include "rtc/sdp/sdp_offer.h"

namespace {

constexpr std::int32_t kCodecH265 = 1;

}  // namespace

int RtcSendVideoFrame(RtcSession* session, const RtcVideoFrame* frame) {
  if (!session || !frame || !frame->data || frame->size == 0) return -1;
  if (!session->connected.load(std::memory_order_acquire) ||
      !session->videoSendable.load(std::memory_order_acquire) || !session->srtp.load(std::memory_order_acquire)) {
    return 0;
  }
  const std::uint64_t enqueueMs = NowMs();
  int result;
  std::uint32_t committed;
  bool overflow;
  {
    std::lock_guard<std::mutex> lock(session->sessionLock);
    FramePacketSink sink = MakeFramePacketSink(&session->videoQueue, session, &session->videoStream, enqueueMs);
    const std::size_t size = static_cast<std::size_t>(frame->size);
    if (frame->codec == kCodecH265) {
      result = PacketizeH265(&session->videoStream, frame->data, size, frame->lengthPrefixed != 0,
                             frame->rtpTimestamp, frame->keyframe != 0, frame->vps,
                             static_cast<std::size_t>(frame->vpsLength), frame->sps,
                             static_cast<std::size_t>(frame->spsLength), frame->pps,
                             static_cast<std::size_t>(frame->ppsLength), &sink);
    } else {
      result = PacketizeH264(&session->videoStream, frame->data, size, frame->lengthPrefixed != 0,
                             frame->rtpTimestamp, frame->keyframe != 0, frame->sps,
                             static_cast<std::size_t>(frame->spsLength), frame->pps,
                             static_cast<std::size_t>(frame->ppsLength), &sink);
    }
    if (result > 0) session->videoStream.lastFrameMs = enqueueMs;
    committed = sink.committed;
    overflow = sink.overflow;
  }
  if (committed > 0) {
    {
      std::lock_guard<std::mutex> lock(session->statsLock);
      session->stats.framesSent++;
      if (frame->keyframe) session->stats.keyframesSent++;
    }
    RtcWakeNetworkLoop(session);
  }
  if (result < 0 && overflow) RtcRequestKeyframe(session);
  return result;
}

int RtcSendAudio(RtcSession* session, const std::uint8_t* opus, std::size_t length, std::uint32_t rtpTimestamp) {
  if (!session || !opus || length < 1 || length > kMaxOpusFrameBytes) return -1;
  if (!session->connected.load(std::memory_order_acquire) ||
      !session->audioEnabled.load(std::memory_order_acquire)) {
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(session->audioLock);
    const std::uint32_t write = session->audioWriteIndex.load(std::memory_order_relaxed);
    if (write - session->audioReadIndex.load(std::memory_order_acquire) >= kAudioRingSlots) return -2;
    RtcAudioSlot& slot = session->audioRing[write % kAudioRingSlots];
    std::memcpy(slot.payload, opus, length);
    slot.length = static_cast<std::uint32_t>(length);
    slot.rtpTimestamp = rtpTimestamp;
    session->audioWriteIndex.store(write + 1, std::memory_order_release);
  }
  RtcWakeNetworkLoop(session);
  return 0;
}

int RtcSendData(RtcSession* session, const std::uint8_t* data, std::size_t length) {
  if (!session || !session->sctp || (!data && length != 0)) return -1;
  const std::int32_t peerMax = session->peerMaxMessageSize.load(std::memory_order_acquire);
  const std::size_t limit = peerMax >= 1 && peerMax <= kSdpMaxMessageSize ? static_cast<std::size_t>(peerMax)
                                                                          : static_cast<std::size_t>(kSdpMaxMessageSize);
  if (length > limit) return -1;
  if (!session->connected.load(std::memory_order_acquire)) return -2;
  const int result = SctpSendMessage(session->sctp, data, static_cast<std::uint32_t>(length));
  if (result == kSctpMessageQueued) RtcWakeNetworkLoop(session);
  return result;
}
