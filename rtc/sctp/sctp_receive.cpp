// Receive side: DATA into the reorder window, SACK with gap blocks and duplicates, FORWARD TSN.
#include <cstring>

#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {

// Turns incoming DATA into messages and reports what has arrived. A chunk that extends the
// cumulative TSN goes straight to reassembly, followed by the held chunks that it makes
// contiguous. One behind a gap is delivered early if it is a complete message whose turn has come,
// and otherwise waits in a slot. Slots of early deliveries stay marked until the cumulative TSN
// passes them, which lets SACK report them and repeats be recognised. FORWARD TSN moves the same
// cumulative TSN and stream counters past abandoned data.
constexpr uint32_t kDataHeaderBytes = 12;  // TSN, stream id, SSN, PPID
constexpr uint32_t kReassemblyBusyBytes = 0x2FFFF;
constexpr uint32_t kReducedWindow = 0x10000;

void AddDuplicate(SctpAssociation* a, uint32_t tsn) {
  // Duplicates beyond the array size go unreported; this bound also keeps the SACK buffer large
  // enough.
  if (a->duplicateCount < kSctpMaxDuplicates) a->duplicates[a->duplicateCount++] = tsn;
}

// Different TSNs can share a slot, so callers check with Holds before relying on its contents.
SctpReorderSlot* SlotFor(SctpAssociation* a, uint32_t tsn) { return &a->reorder[tsn % kSctpReorderSlots]; }

bool Holds(const SctpReorderSlot* slot, uint32_t tsn) { return slot->used && slot->tsn == tsn; }

bool IsCompleteOrdered(uint8_t flags) {
  return (flags & (kSctpFlagBegin | kSctpFlagEnd | kSctpFlagUnordered)) == (kSctpFlagBegin | kSctpFlagEnd);
}

bool IsNextOnStream(const SctpAssociation* a, uint16_t streamId, uint16_t ssn) {
  // A complete message must also wait while a fragmented one is being put together, even if its
  // SSN is next.
  return streamId < kSctpStreamCount && a->nextIncomingSsn[streamId] == ssn && !a->reassembly.inProgress;
}

// Leaves ppid, length and payload alone: a delivered slot does not need them, and the caller fills
// them in for a waiting one.
void MarkSlot(SctpReorderSlot* slot, uint8_t delivered, uint8_t flags, uint32_t tsn, uint16_t streamId, uint16_t ssn) {
  slot->used = 1;
  slot->delivered = delivered;
  slot->flags = flags;
  slot->tsn = tsn;
  slot->streamId = streamId;
  slot->ssn = ssn;
}

void PassSlotToReassembly(SctpAssociation* a, SctpReorderSlot* slot, uint64_t nowMs) {
  slot->used = 0;
  // A slot delivered early is only freed; reassembling it would deliver the message twice.
  if (!slot->delivered)
    SctpReassemble(a, slot->streamId, slot->ssn, slot->ppid, slot->flags, slot->payload, slot->length, nowMs);
}

}  // namespace

void SctpAdvanceStreamSsn(SctpAssociation* a, uint16_t streamId, uint16_t ssn) {
  if (streamId >= kSctpStreamCount) return;
  uint16_t& expected = a->nextIncomingSsn[streamId];
  // The 16-bit difference handles wraparound and ignores old numbers. With 5 expected, SSN 7 moves
  // the counter to 8, while SSN 4 gives 65535 and changes nothing.
  if (static_cast<uint16_t>(ssn - expected) < 0x7FFF) expected = static_cast<uint16_t>(ssn + 1);
}

// Stops at the first gap: with 10 acknowledged and 11, 12 and 14 held, it ends at 12 and leaves 14
// in its slot.
void SctpAdvanceCumTsn(SctpAssociation* a, uint64_t nowMs) {
  for (;;) {
    uint32_t next = a->peerCumTsn + 1;
    SctpReorderSlot* slot = SlotFor(a, next);
    if (!Holds(slot, next)) return;
    a->peerCumTsn = next;
    PassSlotToReassembly(a, slot, nowMs);
  }
}

// Complete ordered messages waiting behind a gap are delivered as soon as their stream is ready
// for them; the cumulative TSN later skips their slots.
void SctpDeliverOrdered(SctpAssociation* a, uint64_t nowMs) {
  // Slots are scanned in array order, not SSN order, so one delivery can make a slot already
  // passed ready. The scan repeats until a full pass delivers nothing.
  for (bool found = true; found;) {
    found = false;
    for (SctpReorderSlot& slot : a->reorder) {
      if (!slot.used || slot.delivered || !IsCompleteOrdered(slot.flags)) continue;
      if (!IsNextOnStream(a, slot.streamId, slot.ssn)) continue;
      slot.delivered = 1;
      SctpAdvanceStreamSsn(a, slot.streamId, slot.ssn);
      SctpDeliverMessage(a, slot.streamId, slot.ppid, slot.payload, slot.length, nowMs);
      found = true;
    }
  }
}

// Returns -1 for a chunk that is ignored, 0 when it extends the cumulative TSN, and 1 for
// duplicates, chunks behind a gap and those beyond the window.
int SctpOnDataChunk(SctpAssociation* a, uint8_t flags, const uint8_t* value, uint32_t valueLength, uint64_t nowMs) {
  if (a->state.load(std::memory_order_relaxed) != kSctpEstablished || valueLength < kDataHeaderBytes) return -1;
  uint32_t tsn = SctpLoad32(value);
  uint16_t streamId = SctpLoad16(value + 4);
  uint16_t ssn = SctpLoad16(value + 6);
  uint32_t ppid = SctpLoad32(value + 8);
  const uint8_t* payload = value + kDataHeaderBytes;
  uint32_t payloadLength = valueLength - kDataHeaderBytes;

  if (!a->peerCumTsnKnown) {
    // With no known starting point, this chunk is taken as the next in order.
    a->peerCumTsn = tsn - 1;
    a->peerCumTsnKnown = 1;
  }
  int32_t delta = SctpTsnDelta(tsn, a->peerCumTsn);
  if (delta <= 0) {
    AddDuplicate(a, tsn);
    return 1;
  }
  if (delta == 1) {
    a->peerCumTsn = tsn;
    // The new chunk must be reassembled before the held ones that follow it, or fragments would be
    // joined out of order. Ordered messages come last, as their streams may have become ready only
    // now.
    SctpReassemble(a, streamId, ssn, ppid, flags, payload, payloadLength, nowMs);
    SctpAdvanceCumTsn(a, nowMs);
    SctpDeliverOrdered(a, nowMs);
    return 0;
  }
  if (delta >= static_cast<int32_t>(kSctpReorderSlots)) return 1;  // beyond the window: dropped

  SctpReorderSlot* slot = SlotFor(a, tsn);
  if (Holds(slot, tsn)) {
    AddDuplicate(a, tsn);
    return 1;
  }
  bool complete = (flags & (kSctpFlagBegin | kSctpFlagEnd)) == (kSctpFlagBegin | kSctpFlagEnd);
  bool unordered = flags & kSctpFlagUnordered;
  if (complete && unordered) {
    // The slot keeps no payload; it only records that this TSN arrived.
    MarkSlot(slot, 1, flags, tsn, streamId, ssn);
    SctpDeliverMessage(a, streamId, ppid, payload, payloadLength, nowMs);
  } else if (complete && IsNextOnStream(a, streamId, ssn)) {
    MarkSlot(slot, 1, flags, tsn, streamId, ssn);
    SctpAdvanceStreamSsn(a, streamId, ssn);
    SctpDeliverMessage(a, streamId, ppid, payload, payloadLength, nowMs);
    SctpDeliverOrdered(a, nowMs);
  } else if (payloadLength <= kSctpReorderPayloadBytes) {
    // Fragments and messages whose turn has not come are copied for later. A payload too large for
    // a slot leaves it unmarked, so SACK does not report that TSN and the sender still sees it as
    // missing.
    MarkSlot(slot, 0, flags, tsn, streamId, ssn);
    slot->ppid = ppid;
    slot->length = static_cast<uint16_t>(payloadLength);
    std::memcpy(slot->payload, payload, payloadLength);
  }
  return 1;
}

// RFC 3758 section 3.6: the peer abandoned everything up to the new cumulative TSN.
void SctpOnForwardTsn(SctpAssociation* a, const uint8_t* value, uint32_t valueLength, uint64_t nowMs) {
  uint32_t newCumTsn = SctpLoad32(value);
  if (!a->peerCumTsnKnown) {
    a->peerCumTsn = newCumTsn;
    a->peerCumTsnKnown = 1;
  } else {
    int32_t delta = SctpTsnDelta(newCumTsn, a->peerCumTsn);
    if (delta <= 0) return;
    a->reassembly.inProgress = 0;
    a->reassembly.collected = 0;
    // Chunks further ahead than this were never stored, so a huge jump costs at most one walk over
    // the slots.
    uint32_t steps = delta < static_cast<int32_t>(kSctpReorderSlots) ? static_cast<uint32_t>(delta)
                                                                      : kSctpReorderSlots - 1;
    for (uint32_t i = 1; i <= steps; ++i) {
      uint32_t tsn = a->peerCumTsn + i;
      SctpReorderSlot* slot = SlotFor(a, tsn);
      if (Holds(slot, tsn)) {
        PassSlotToReassembly(a, slot, nowMs);
      } else {
        // A missing TSN breaks the message being collected, so fragments from either side of a
        // hole are not joined. Going from 10 to 14 with 12 and 13 held, both are passed on, then
        // the absent 14 discards what is still incomplete.
        a->reassembly.inProgress = 0;
        a->reassembly.collected = 0;
      }
    }
    a->peerCumTsn = newCumTsn;
  }
  // Stream and SSN pairs follow the TSN, 4 bytes each. Moving past the skipped SSNs lets later
  // messages on those streams through; an incomplete last pair is ignored.
  for (uint32_t offset = 4; offset + 4 <= valueLength; offset += 4)
    SctpAdvanceStreamSsn(a, SctpLoad16(value + offset), SctpLoad16(value + offset + 2));
  // Chunks held just above the new cumulative TSN may now be contiguous.
  SctpAdvanceCumTsn(a, nowMs);
  SctpDeliverOrdered(a, nowMs);
}

int SctpSendSack(SctpAssociation* a) {
  if (!a->peerCumTsnKnown || a->state.load(std::memory_order_relaxed) != kSctpEstablished) return 0;
  uint8_t value[12 + 4 * (kSctpMaxGapBlocks + kSctpMaxDuplicates)];
  uint32_t collected = a->reassembly.inProgress ? a->reassembly.collected : 0;
  // The window shrinks by the bytes of the unfinished message; above 196607 of them a fixed 65536
  // is advertised instead.
  uint32_t window = collected > kReassemblyBusyBytes ? kReducedWindow : kSctpReceiveWindow - collected;
  SctpStore32(value, a->peerCumTsn);
  SctpStore32(value + 4, window);

  uint32_t gapCount = 0;
  uint32_t length = 12;
  // Each run of held TSNs becomes one block of offsets from the cumulative TSN: with 10
  // acknowledged and 12, 13 and 15 held, the blocks are 2-3 and 5-5.
  for (uint32_t offset = 1; offset < kSctpReorderSlots && gapCount < kSctpMaxGapBlocks;) {
    if (!Holds(SlotFor(a, a->peerCumTsn + offset), a->peerCumTsn + offset)) {
      ++offset;
      continue;
    }
    uint32_t start = offset;
    while (offset + 1 < kSctpReorderSlots && Holds(SlotFor(a, a->peerCumTsn + offset + 1), a->peerCumTsn + offset + 1))
      ++offset;
    SctpStore16(value + length, static_cast<uint16_t>(start));
    SctpStore16(value + length + 2, static_cast<uint16_t>(offset));
    length += 4;
    ++gapCount;
    ++offset;
  }
  for (uint32_t i = 0; i < a->duplicateCount; ++i, length += 4) SctpStore32(value + length, a->duplicates[i]);
  SctpStore16(value + 8, static_cast<uint16_t>(gapCount));
  SctpStore16(value + 10, static_cast<uint16_t>(a->duplicateCount));

  // Duplicates are reported once and cleared before sending, so a failed send loses them. This
  // SACK also takes the place of any delayed one.
  a->duplicateCount = 0;
  a->delayedSack.running = 0;
  a->dataPacketsSinceSack = 0;
  return SctpSendChunk(a, a->peerTag, kChunkSack, 0, value, length);
}
