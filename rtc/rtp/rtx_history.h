// The retransmission history: the last 2,048 video packets as queued (before SRTP), indexed by
// sequence number, and the RTX packet (RFC 4588) built from one of them.
#pragma once

#include <cstdint>

#include "rtc/rtp/video_packet_queue.h"

constexpr std::uint32_t kRtxHistorySlots = 2048;

struct RtxHistorySlot {
  std::uint16_t sequenceNumber;
  std::uint16_t headerLength;
  std::uint16_t payloadLength;
  std::uint8_t transportSeqOffset;
  std::uint64_t sendMs;
  std::uint64_t lastRetransmitMs;  // 0 = never
  std::uint8_t packet[kMaxDatagramBytes];
  std::uint8_t valid;
};

// Copies a queued packet (clear, transport-wide field still 0) into the slot of its sequence number.
void RtxHistoryStore(RtxHistorySlot* history, const VideoPacketSlot* queued, std::uint64_t nowMs);
// The slot holding sequenceNumber, or null.
RtxHistorySlot* RtxHistoryFind(RtxHistorySlot* history, std::uint16_t sequenceNumber);

// The stored header with the RTX payload type (marker kept), sequence number and SSRC, a new
// transport-wide number when the packet has that field, the original sequence number, then the
// payload. The length, or -1 for a header shorter than 12 or a result above 1,468 bytes.
int BuildRtxPacket(const std::uint8_t* stored, int headerLength, int payloadLength, std::uint8_t rtxPayloadType,
                   std::uint32_t rtxSsrc, std::uint16_t rtxSequenceNumber, int transportSeqOffset,
                   std::uint16_t transportSequenceNumber, std::uint8_t* out);
