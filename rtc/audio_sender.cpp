#include "rtc/audio_sender.h"

#include <cstring>

#include "rtc/rtc_clock.h"
#include "rtc/rtc_session.h"
#include "rtc/srtp/srtp_session.h"

namespace {

// 12-byte header + 480-byte frame + the 10-byte tag, with room to spare.
constexpr std::size_t kAudioPacketCapacity = 544;

}  // namespace

void SendAudioPackets(RtcSession* session) { SendAudioPacketsAt(session, NowMs()); }

void SendAudioPacketsAt(RtcSession* s, std::uint64_t nowMs) {
  std::uint32_t write = s->audioWriteIndex.load(std::memory_order_acquire);
  std::uint32_t read = s->audioReadIndex.load(std::memory_order_relaxed);
  if (read == write) return;
  std::uint8_t payloadType = s->audioPayloadType.load(std::memory_order_acquire);
  if (!s->ice.selectedSet || !s->connected.load(std::memory_order_acquire) || !payloadType) {
    s->audioReadIndex.store(write, std::memory_order_release);
    return;
  }
  SrtpSession* srtp = s->srtp.load(std::memory_order_acquire);
  if (!srtp) return;

  std::int64_t packets = 0, bytes = 0;
  for (; read != write; ++read) {
    const RtcAudioSlot& frame = s->audioRing[read % kAudioRingSlots];
    if (frame.length >= 1 && frame.length <= kMaxOpusFrameBytes) {
      RtpStream* stream = &s->audioStream;
      std::uint8_t packet[kAudioPacketCapacity];
      // RFC 7587 section 4.2: the marker only on the first packet of the stream (a talkspurt).
      bool marker = stream->packetsSent == 0;
      int header = WriteRtpHeader(stream, packet, marker, stream->nextSequenceNumber, frame.rtpTimestamp);
      packet[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
      std::memcpy(packet + header, frame.payload, frame.length);
      stream->nextSequenceNumber++;
      std::size_t length = static_cast<std::size_t>(header) + frame.length;
      if (SrtpProtectRtp(srtp, packet, &length, kAudioPacketCapacity) == 0 &&
          RtcSendToPeer(s, packet, static_cast<int>(length)) == 0) {
        stream->packetsSent++;
        stream->octetsSent += frame.length;
        stream->lastRtpTimestamp = frame.rtpTimestamp;
        stream->lastFrameMs = nowMs;
        packets++;
        bytes += static_cast<std::int64_t>(length);
      }
    }
    s->audioReadIndex.store(read + 1, std::memory_order_release);
  }
  if (packets) {
    std::lock_guard<std::mutex> lock(s->statsLock);
    s->stats.audioPackets += packets;
    s->stats.audioBytes += bytes;
  }
}
