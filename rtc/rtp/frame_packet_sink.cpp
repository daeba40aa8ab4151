#include "rtc/rtp/frame_packet_sink.h"

#include <algorithm>
#include <cstring>

#include "rtc/rtc_session.h"

namespace {

// The network thread wakes on the first packet and then every 32nd: enough to keep it draining
// without a system call per packet.
constexpr std::uint32_t kWakeEveryPackets = 32;

}  // namespace

FramePacketSink MakeFramePacketSink(VideoPacketQueue* queue, RtcSession* session, const RtpStream* stream,
                                    std::uint64_t enqueueMs) {
  FramePacketSink sink{};
  sink.queue = queue;
  sink.session = session;
  sink.headerLength = static_cast<std::uint8_t>(RtpHeaderSize(stream));
  sink.transportSeqOffset = static_cast<std::uint8_t>(RtpTransportSeqOffset(stream));
  sink.enqueueMs = enqueueMs;
  return sink;
}

std::uint8_t* FramePacketReserve(FramePacketSink* sink) {
  sink->slot = VideoQueueReserve(sink->queue);
  if (!sink->slot) {
    sink->overflow = true;
    return nullptr;
  }
  return sink->slot->packet;
}

int FramePacketCommit(FramePacketSink* sink, std::size_t length) {
  if (!sink->slot || length == 0 || length > static_cast<std::size_t>(kMaxRtpPacketBytes)) {
    sink->overflow = true;
    return -1;
  }
  VideoQueueCommit(sink->queue, sink->slot, static_cast<std::uint16_t>(length), sink->headerLength,
                   sink->transportSeqOffset, sink->enqueueMs);
  sink->slot = nullptr;
  if (sink->committed++ % kWakeEveryPackets == 0) RtcWakeNetworkLoop(sink->session);
  return 0;
}

int EmitRtpPacket(RtpStream* stream, FramePacketSink* sink, bool marker, std::uint32_t timestamp,
                  const std::uint8_t* prefix, std::size_t prefixLength, const std::uint8_t* body,
                  std::size_t bodyLength) {
  std::uint8_t* out = FramePacketReserve(sink);
  if (!out) return -1;
  int header = WriteRtpHeader(stream, out, marker, stream->nextSequenceNumber, timestamp);
  std::size_t payload = prefixLength + bodyLength;
  if (static_cast<std::size_t>(header) + payload > static_cast<std::size_t>(kMaxRtpPacketBytes)) {
    sink->overflow = true;
    return -1;
  }
  if (prefixLength) std::memcpy(out + header, prefix, prefixLength);
  if (bodyLength) std::memcpy(out + header + prefixLength, body, bodyLength);
  if (FramePacketCommit(sink, header + payload) < 0) return -1;
  stream->nextSequenceNumber++;
  stream->packetsSent++;
  stream->octetsSent += static_cast<std::uint32_t>(payload);
  stream->lastRtpTimestamp = timestamp;
  return 1;
}

int EmitFragments(RtpStream* stream, FramePacketSink* sink, bool marker, std::uint32_t timestamp,
                  const std::uint8_t* header, std::size_t headerLength, const std::uint8_t* body, std::size_t size) {
  std::size_t chunk = static_cast<std::size_t>(RtpPayloadBudget(stream)) - headerLength;
  std::uint8_t prefix[4];
  std::memcpy(prefix, header, headerLength);
  int count = 0;
  for (std::size_t done = 0; done < size;) {
    std::size_t take = std::min(chunk, size - done);
    bool last = done + take == size;
    prefix[headerLength - 1] = static_cast<std::uint8_t>(header[headerLength - 1] | (done == 0 ? 0x80 : 0) |
                                                         (last ? 0x40 : 0));
    if (EmitRtpPacket(stream, sink, marker && last, timestamp, prefix, headerLength, body + done, take) < 0) return -1;
    done += take;
    count++;
  }
  return count;
}

std::size_t AppendSizedUnit(std::uint8_t* out, std::size_t at, const std::uint8_t* unit, std::size_t length) {
  out[at++] = static_cast<std::uint8_t>(length >> 8);
  out[at++] = static_cast<std::uint8_t>(length);
  std::memcpy(out + at, unit, length);
  return at + length;
}
