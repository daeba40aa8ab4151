// The packetiser's sink for one access unit: packets are built directly in video queue slots
// (no allocation, no copy) and committed one by one; a full queue fails the whole unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/rtp/rtp_stream.h"
#include "rtc/rtp/video_packet_queue.h"

struct RtcSession;

struct FramePacketSink {
  VideoPacketQueue* queue;
  RtcSession* session;  // woken as packets arrive; may be null
  VideoPacketSlot* slot;  // reserved, not yet committed
  std::uint8_t headerLength;
  std::uint8_t transportSeqOffset;
  std::uint64_t enqueueMs;
  std::uint32_t committed;
  bool overflow;
};

FramePacketSink MakeFramePacketSink(VideoPacketQueue* queue, RtcSession* session, const RtpStream* stream,
                                    std::uint64_t enqueueMs);
// A slot of kMaxRtpPacketBytes, or null (overflow set) when the queue is full.
std::uint8_t* FramePacketReserve(FramePacketSink* sink);
// 0, or -1 (overflow set) for a length of 0 or above kMaxRtpPacketBytes.
int FramePacketCommit(FramePacketSink* sink, std::size_t length);

// One RTP packet of the stream into the sink: the header with the stream's next sequence
// number, then the payload pieces in order. 1 or -1. Updates the stream's counts.
int EmitRtpPacket(RtpStream* stream, FramePacketSink* sink, bool marker, std::uint32_t timestamp,
                  const std::uint8_t* prefix, std::size_t prefixLength, const std::uint8_t* body,
                  std::size_t bodyLength);

// Fragments body over packets of the payload budget, each led by the header bytes; the last
// header byte is the FU header and gets S (0x80) on the first fragment, E (0x40) on the last.
// The marker goes on the last fragment when asked. The number of packets, or -1.
int EmitFragments(RtpStream* stream, FramePacketSink* sink, bool marker, std::uint32_t timestamp,
                  const std::uint8_t* header, std::size_t headerLength, const std::uint8_t* body, std::size_t size);
// Appends a 16-bit size and the unit at out + at (aggregation packets); returns the new length.
std::size_t AppendSizedUnit(std::uint8_t* out, std::size_t at, const std::uint8_t* unit, std::size_t length);
