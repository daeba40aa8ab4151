#include "rtc/sctp/data_channel.h"

#include <cstring>

#include "rtc/sctp/sctp_association_block.h"

namespace {

constexpr uint8_t kDcepOpen = 3;  // RFC 8832 section 5.1
constexpr uint8_t kDcepAck = 2;   // RFC 8832 section 5.2
constexpr uint32_t kDcepOpenHeaderBytes = 12;
constexpr char kInputLabel[] = "input";  // the browser's input channel always carries the host's messages
constexpr char kMouseLabel[] = "mouse";  // pointer traffic only; the host never sends on it

uint32_t ChunksFor(uint32_t length) {
  return length == 0 ? 1 : (length + kSctpChunkPayloadBytes - 1) / kSctpChunkPayloadBytes;
}

// Copies out of the byte ring, across its end when the message wraps.
void CopyFromRing(const SctpSendRing& ring, uint32_t offset, uint8_t* out, uint32_t length) {
  uint32_t start = offset % kSctpSendRingBytes;
  uint32_t first = length < kSctpSendRingBytes - start ? length : kSctpSendRingBytes - start;
  std::memcpy(out, ring.bytes + start, first);
  std::memcpy(out + first, ring.bytes, length - first);
}

void CopyToRing(SctpSendRing& ring, uint32_t offset, const uint8_t* data, uint32_t length) {
  uint32_t start = offset % kSctpSendRingBytes;
  uint32_t first = length < kSctpSendRingBytes - start ? length : kSctpSendRingBytes - start;
  std::memcpy(ring.bytes + start, data, first);
  std::memcpy(ring.bytes, data + first, length - first);
}

// Cuts the oldest ring message into DATA chunks (ordered, reliable); false when there is none or
// the send queue cannot take all of its chunks yet.
bool MoveOneMessage(SctpAssociation* a) {
  std::lock_guard<std::mutex> lock(a->sendRingLock);
  SctpSendRing& ring = a->sendRing;
  if (ring.readIndex == ring.writeIndex) return false;
  const SctpSendRecord& record = ring.records[ring.readIndex % kSctpSendRingMessages];
  uint32_t chunks = ChunksFor(record.length);
  if (SctpSendQueueFree(a) < chunks) return false;

  uint16_t ssn = a->nextOutgoingSsn[record.streamId]++;
  if (record.length == 0) {
    // RFC 8831 section 6.6: an empty message travels as one zero byte with the "empty" PPID.
    SctpSendEntry* entry = SctpAppendSendEntry(a);
    entry->ppid = kPpidStringEmpty;
    entry->streamId = record.streamId;
    entry->ssn = ssn;
    entry->size = 1;
    entry->flags = kSctpFlagBegin | kSctpFlagEnd;
    entry->payload[0] = 0;
  }
  for (uint32_t done = 0; done < record.length;) {
    uint32_t size = record.length - done < kSctpChunkPayloadBytes ? record.length - done : kSctpChunkPayloadBytes;
    SctpSendEntry* entry = SctpAppendSendEntry(a);
    entry->ppid = record.ppid;
    entry->streamId = record.streamId;
    entry->ssn = ssn;
    entry->size = static_cast<uint16_t>(size);
    entry->flags = static_cast<uint8_t>((done == 0 ? kSctpFlagBegin : 0) | (done + size == record.length ? kSctpFlagEnd : 0));
    CopyFromRing(ring, record.offset + done, entry->payload, size);
    done += size;
  }
  ring.readOffset += record.length;
  ++ring.readIndex;
  return true;
}

void AbandonReassembly(SctpReassembly& r) {
  r.inProgress = 0;
  r.collected = 0;
}

void OnDcepOpen(SctpAssociation* a, uint16_t streamId, const uint8_t* data, uint32_t length, uint64_t nowMs) {
  if (length < kDcepOpenHeaderBytes) return;
  uint32_t labelLength = SctpLoad16(data + 8);
  uint32_t protocolLength = SctpLoad16(data + 10);
  if (kDcepOpenHeaderBytes + labelLength + protocolLength > length) return;
  char label[kSctpMaxLabelChars + 1];
  uint32_t kept = labelLength < kSctpMaxLabelChars ? labelLength : kSctpMaxLabelChars;
  std::memcpy(label, data + kDcepOpenHeaderBytes, kept);
  label[kept] = 0;

  if (std::strcmp(label, kMouseLabel) != 0) {
    bool open = a->channelOpen.load(std::memory_order_relaxed);
    // The primary stream is published before the open flag, so a sender that sees the flag
    // also sees the stream.
    if (!open || std::strcmp(label, kInputLabel) == 0) a->primaryStream.store(streamId, std::memory_order_release);
    a->channelOpen.store(1, std::memory_order_release);
  }
  SctpQueueDcepAck(a, streamId, nowMs);
  if (a->config.onOpen) a->config.onOpen(a->config.userData, streamId, label);
}

}  // namespace

int SctpSendMessage(SctpAssociation* a, const uint8_t* data, uint32_t length) {
  if (!a || (!data && length) || length > kSctpMaxMessageBytes) return kSctpMessageBadArguments;
  if (!a->channelOpen.load(std::memory_order_acquire)) return kSctpMessageNoChannel;
  uint16_t streamId = a->primaryStream.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(a->sendRingLock);
  SctpSendRing& ring = a->sendRing;
  if (ring.writeIndex - ring.readIndex >= kSctpSendRingMessages) return kSctpMessageRingFull;
  if (ring.writeOffset - ring.readOffset + length > kSctpSendRingBytes) return kSctpMessageRingFull;
  SctpSendRecord& record = ring.records[ring.writeIndex % kSctpSendRingMessages];
  record = {ring.writeOffset, length, length ? kPpidString : kPpidStringEmpty, streamId};
  if (length) CopyToRing(ring, ring.writeOffset, data, length);
  ring.writeOffset += length;
  ++ring.writeIndex;
  return kSctpMessageQueued;
}

int SctpIsChannelOpen(const SctpAssociation* a) { return a && a->channelOpen.load(std::memory_order_acquire) ? 1 : 0; }

int SctpEnqueueOutgoing(SctpAssociation* a, uint64_t nowMs) {
  if (a->state.load(std::memory_order_relaxed) != kSctpEstablished) return 0;
  while (MoveOneMessage(a)) {
  }
  return SctpFlushSendQueue(a, nowMs);
}

int SctpQueueDcepAck(SctpAssociation* a, uint16_t streamId, uint64_t nowMs) {
  if (streamId >= kSctpStreamCount) return -1;
  if (SctpSendQueueFree(a) == 0) return -3;
  SctpSendEntry* entry = SctpAppendSendEntry(a);
  entry->ppid = kPpidDcep;
  entry->streamId = streamId;
  // The ACK is an ordered message of its own: it uses up an SSN (RFC 8832 section 6).
  entry->ssn = a->nextOutgoingSsn[streamId]++;
  entry->size = 1;
  entry->flags = kSctpFlagBegin | kSctpFlagEnd;
  entry->payload[0] = kDcepAck;
  return SctpFlushSendQueue(a, nowMs) < 0 ? -1 : 0;
}

void SctpReassemble(SctpAssociation* a, uint16_t streamId, uint16_t ssn, uint32_t ppid, uint8_t flags,
                    const uint8_t* data, uint32_t length, uint64_t nowMs) {
  if (streamId >= kSctpStreamCount) return;  // beyond our stream tables: refused
  bool ordered = !(flags & kSctpFlagUnordered);
  SctpReassembly& r = a->reassembly;
  if ((flags & kSctpFlagBegin) && (flags & kSctpFlagEnd)) {
    if (ordered) SctpAdvanceStreamSsn(a, streamId, ssn);
    SctpDeliverMessage(a, streamId, ppid, data, length, nowMs);
    return;
  }
  if (flags & kSctpFlagBegin) {
    r.inProgress = 1;
    r.streamId = streamId;
    r.ssn = ssn;
    r.ppid = ppid;
    r.collected = 0;
  } else if (!r.inProgress || r.streamId != streamId || (ordered && r.ssn != ssn)) {
    AbandonReassembly(r);
    return;
  }
  if (r.collected + length > kSctpMaxMessageBytes) {
    AbandonReassembly(r);
    return;
  }
  std::memcpy(r.buffer + r.collected, data, length);
  r.collected += length;
  if (!(flags & kSctpFlagEnd)) return;
  if (ordered) SctpAdvanceStreamSsn(a, streamId, ssn);
  uint32_t collected = r.collected;
  AbandonReassembly(r);
  SctpDeliverMessage(a, streamId, r.ppid, r.buffer, collected, nowMs);
}

void SctpDeliverMessage(SctpAssociation* a, uint16_t streamId, uint32_t ppid, const uint8_t* data, uint32_t length,
                        uint64_t nowMs) {
  if (streamId >= kSctpStreamCount) return;
  switch (ppid) {
    case kPpidDcep:
      if (length == 0) return;
      if (data[0] == kDcepOpen) {
        OnDcepOpen(a, streamId, data, length, nowMs);
      } else if (data[0] == kDcepAck && !a->channelOpen.load(std::memory_order_relaxed)) {
        a->primaryStream.store(streamId, std::memory_order_release);
        a->channelOpen.store(1, std::memory_order_release);
      }
      return;
    case kPpidString:
    case kPpidBinary:
      if (a->config.onMessage) a->config.onMessage(a->config.userData, streamId, ppid, data, length);
      return;
    case kPpidStringEmpty:
    case kPpidBinaryEmpty:
      if (a->config.onMessage) a->config.onMessage(a->config.userData, streamId, ppid, data, 0);
      return;
    default:
      return;
  }
}
