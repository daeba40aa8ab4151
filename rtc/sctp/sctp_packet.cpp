// SCTP common header and chunk bundling (RFC 9260 sections 3 and 6.10).
#include <cstring>

#include "rtc/sctp/crc32c.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {
// Builds packets from a common header and padded chunks, fills in the checksum and hands them to
// the configured output. Chunks go out one per packet, or gather in a shared reply packet between
// SctpBeginReplies and SctpFlushReplies. Gathered replies leave ahead of any packet sent directly
// in the meantime. A reply length of 0 means that no reply packet has been started.
constexpr int32_t kCommonHeaderBytes = 12;
constexpr int32_t kChecksumOffset = 8;
}  // namespace

// RFC 9260 appendix A: the CRC is computed with the checksum field as zero and stored
// little-endian, unlike every other field.
uint32_t SctpChecksum(const uint8_t* packet, int32_t length) {
  // Feeds four zero bytes in place of the checksum field, so the packet itself is not modified. A
  // 100-byte packet is taken as 8 bytes, 4 zeros and 88 bytes; the length must be at least 12.
  static const uint8_t kZero[4] = {};
  uint32_t crc = Crc32cUpdate(0xFFFFFFFF, packet, kChecksumOffset);
  crc = Crc32cUpdate(crc, kZero, 4);
  crc = Crc32cUpdate(crc, packet + kChecksumOffset + 4, static_cast<size_t>(length - kChecksumOffset - 4));
  return ~crc;
}

// Every packet must fit one DTLS record: the DTLS layer's current limit, never above our cap.
int32_t SctpPacketLimit(const SctpAssociation* a) {
  int32_t limit = kSctpMaxPacketBytes;
  if (a->config.packetLimit) {
    int32_t dtlsLimit = a->config.packetLimit(a->config.userData);
    // A missing callback or a result of zero or less leaves the fixed cap in force.
    if (dtlsLimit > 0 && dtlsLimit < limit) limit = dtlsLimit;
  }
  return limit;
}

void SctpBeginPacket(const SctpAssociation* a, SctpPacketBuilder* packet, uint32_t tag) {
  SctpStore16(packet->bytes, a->config.localPort);
  SctpStore16(packet->bytes + 2, a->config.remotePort);
  SctpStore32(packet->bytes + 4, tag);
  SctpStore32(packet->bytes + 8, 0);
  packet->length = kCommonHeaderBytes;
  // The limit is read once per packet, so a change in the DTLS layer applies from the next packet
  // begun.
  packet->limit = SctpPacketLimit(a);
}

// Writes one chunk whose value may come in two pieces, such as a DATA header and its payload.
// Returns false, with the packet unchanged, when the padded chunk does not fit.
bool SctpAppendChunk(SctpPacketBuilder* packet, uint8_t type, uint8_t flags, const uint8_t* value,
                     uint32_t valueLength, const uint8_t* more, uint32_t moreLength) {
  uint32_t chunkLength = 4 + valueLength + moreLength;
  // The length field excludes padding, but the space check includes it: 13 value bytes make a
  // length of 17 and take up 20 bytes.
  uint32_t padded = (chunkLength + 3) & ~3u;
  if (packet->length + padded > static_cast<uint32_t>(packet->limit)) return false;
  uint8_t* chunk = packet->bytes + packet->length;
  chunk[0] = type;
  chunk[1] = flags;
  SctpStore16(chunk + 2, static_cast<uint16_t>(chunkLength));
  // Chunks without a value pass a null pointer, which must not reach memcpy.
  if (valueLength) std::memcpy(chunk + 4, value, valueLength);
  if (moreLength) std::memcpy(chunk + 4 + valueLength, more, moreLength);
  std::memset(chunk + chunkLength, 0, padded - chunkLength);
  packet->length += static_cast<int32_t>(padded);
  return true;
}

bool SctpPacketHasChunks(const SctpPacketBuilder* packet) { return packet->length > kCommonHeaderBytes; }

namespace {

int SendChecksummed(SctpAssociation* a, SctpPacketBuilder* packet) {
  uint32_t crc = SctpChecksum(packet->bytes, packet->length);
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
  packet->bytes[8] = static_cast<uint8_t>(crc);
  packet->bytes[9] = static_cast<uint8_t>(crc >> 8);
  packet->bytes[10] = static_cast<uint8_t>(crc >> 16);
  packet->bytes[11] = static_cast<uint8_t>(crc >> 24);
  int written = a->config.output(a->config.userData, packet->bytes, packet->length);
  return written < 0 ? -1 : 0;
}

int SendCollectedReplies(SctpAssociation* a) {
  SctpPacketBuilder* replies = &a->replies;
  int result = SctpPacketHasChunks(replies) ? SendChecksummed(a, replies) : 0;
  // Cleared even when the output failed, so those replies are dropped, not sent twice.
  replies->length = 0;
  return result;
}

}  // namespace

int SctpSendPacket(SctpAssociation* a, SctpPacketBuilder* packet) {
  // If the gathered replies cannot be sent, the packet itself is not tried.
  if (SendCollectedReplies(a) != 0) return -1;
  return SendChecksummed(a, packet);
}

// While replies are being gathered, 0 may only mean that the chunk was queued; an output error
// then shows up in a later send or in the flush.
int SctpSendChunk(SctpAssociation* a, uint32_t tag, uint8_t type, uint8_t flags, const uint8_t* value,
                  uint32_t valueLength) {
  if (!a->collectingReplies) {
    SctpPacketBuilder packet;
    SctpBeginPacket(a, &packet, tag);
    if (!SctpAppendChunk(&packet, type, flags, value, valueLength)) return -1;
    return SctpSendPacket(a, &packet);
  }
  SctpPacketBuilder* replies = &a->replies;
  // A reply with another tag (the first after the handshake set the peer's) starts a new packet.
  if (replies->length && SctpLoad32(replies->bytes + 4) != tag && SendCollectedReplies(a) != 0) return -1;
  if (!replies->length) SctpBeginPacket(a, replies, tag);
  if (SctpAppendChunk(replies, type, flags, value, valueLength)) return 0;
  // The reply packet is full, so it is sent and the chunk tried once more in an empty one. A
  // second failure means it exceeds the limit by itself.
  if (SendCollectedReplies(a) != 0) return -1;
  SctpBeginPacket(a, replies, tag);
  return SctpAppendChunk(replies, type, flags, value, valueLength) ? 0 : -1;
}

void SctpBeginReplies(SctpAssociation* a) {
  a->collectingReplies = 1;
  // Anything left over from an earlier round is discarded.
  a->replies.length = 0;
}

int SctpFlushReplies(SctpAssociation* a) {
  // Cleared first, so later chunks go straight out again.
  a->collectingReplies = 0;
  return SendCollectedReplies(a);
}
