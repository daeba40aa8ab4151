/*
 * Keeps sent video packets for retransmission and rebuilds one as an RTX packet. RtxHistoryStore
 * files a packet under its sequence number, RtxHistoryFind looks it up, and BuildRtxPacket works
 * on the stored bytes and lengths. The slots need valid at 0 before first use.
 */
#include "rtc/rtp/rtx_history.h"

#include <cstring>

#include "rtc/byte_order.h"

void RtxHistoryStore(RtxHistorySlot* history, const VideoPacketSlot* queued, std::uint64_t nowMs) {
  std::uint16_t seq = ReadBe16(queued->packet + 2);
  // 2048 divides 65536, so slots stay in order when the sequence number wraps. A newer packet
  // overwrites the one 2048 earlier.
  RtxHistorySlot* slot = &history[seq % kRtxHistorySlots];
  slot->sequenceNumber = seq;
  slot->headerLength = queued->headerLength;
  slot->payloadLength = static_cast<std::uint16_t>(queued->length - queued->headerLength);
  slot->transportSeqOffset = queued->transportSeqOffset;
  slot->sendMs = nowMs;
  slot->lastRetransmitMs = 0;
  std::memcpy(slot->packet, queued->packet, queued->length);
  slot->valid = 1;
}

RtxHistorySlot* RtxHistoryFind(RtxHistorySlot* history, std::uint16_t sequenceNumber) {
  RtxHistorySlot* slot = &history[sequenceNumber % kRtxHistorySlots];
  // Numbers 5 and 2053 share a slot, so the stored number must match too.
  return slot->valid && slot->sequenceNumber == sequenceNumber ? slot : nullptr;
}

int BuildRtxPacket(const std::uint8_t* stored, int headerLength, int payloadLength, std::uint8_t rtxPayloadType,
                   std::uint32_t rtxSsrc, std::uint16_t rtxSequenceNumber, int transportSeqOffset,
                   std::uint16_t transportSequenceNumber, std::uint8_t* out) {
  // The fixed fields rewritten below reach up to byte 11, hence the minimum of 12. A 24-byte
  // header with 1000 bytes of payload gives 1026.
  if (headerLength < 12 || payloadLength < 0 || headerLength + 2 + payloadLength > kMaxRtpPacketBytes) return -1;
  std::memcpy(out, stored, static_cast<std::size_t>(headerLength));
  out[1] = static_cast<std::uint8_t>((stored[1] & 0x80) | (rtxPayloadType & 0x7F));
  WriteBe16(out + 2, rtxSequenceNumber);
  WriteBe32(out + 8, rtxSsrc);
  // Offset 0 means the packet has no such field.
  if (transportSeqOffset >= 16 && transportSeqOffset + 2 <= headerLength) {
    WriteBe16(out + transportSeqOffset, transportSequenceNumber);
  }
  // RFC 4588 section 4: the original sequence number (OSN) leads the RTX payload.
  std::memcpy(out + headerLength, stored + 2, 2);
  std::memcpy(out + headerLength + 2, stored + headerLength, static_cast<std::size_t>(payloadLength));
  return headerLength + 2 + payloadLength;
}
