// Send side: the send queue, bundling, SACK processing, fast retransmit, the retransmission
// timer and the congestion window (RFC 9260 sections 6 and 7).
#include "rtc/sctp/sctp_association_block.h"

namespace {

constexpr uint32_t kCongestionAvoidanceStep = 1024;
constexpr uint32_t kMinSsthreshAfterTimeout = 4096;
constexpr uint32_t kCwndAfterTimeout = 4096;
constexpr uint8_t kFastRetransmitMisses = 3;  // RFC 9260 section 7.2.4
constexpr uint8_t kFastRetransmitDone = 0xFF;  // only once per chunk until a timeout resets it

SctpSendEntry* EntryAt(SctpAssociation* a, uint32_t index) { return &a->queue[index % kSctpSendQueueEntries]; }

uint32_t QueuedCount(const SctpAssociation* a) { return a->queueTail - a->queueHead; }

uint32_t SentCount(const SctpAssociation* a) { return a->queueSentEnd - a->queueHead; }

void StartRetransmitTimerIfIdle(SctpAssociation* a, uint64_t nowMs) {
  if (!a->retransmitTimer.running) a->retransmitTimer = {1, nowMs + a->rtoMs};
}

void ReleaseFromFlight(SctpAssociation* a, const SctpSendEntry* entry) {
  a->bytesInFlight -= entry->size < a->bytesInFlight ? entry->size : a->bytesInFlight;
}

// DATA chunks bundled into packets no larger than the DTLS layer takes (RFC 9260 section 6.10).
class DataBundle {
 public:
  explicit DataBundle(SctpAssociation* a) : a_(a) { SctpBeginPacket(a_, &packet_, a_->peerTag); }
  DataBundle(const DataBundle&) = delete;
  DataBundle& operator=(const DataBundle&) = delete;

  // False once an output has failed.
  bool Add(const SctpSendEntry* entry) {
    if (failed_) return false;
    uint8_t header[12];
    SctpStore32(header, entry->tsn);
    SctpStore16(header + 4, entry->streamId);
    SctpStore16(header + 6, entry->ssn);
    SctpStore32(header + 8, entry->ppid);
    if (SctpAppendChunk(&packet_, kChunkData, entry->flags, header, 12, entry->payload, entry->size)) return true;
    if (!Send()) return false;
    SctpBeginPacket(a_, &packet_, a_->peerTag);
    return SctpAppendChunk(&packet_, kChunkData, entry->flags, header, 12, entry->payload, entry->size);
  }
  // Sends what is bundled; false when the output failed.
  bool Send() {
    if (failed_) return false;
    if (SctpPacketHasChunks(&packet_) && SctpSendPacket(a_, &packet_) != 0) failed_ = true;
    return !failed_;
  }

 private:
  SctpAssociation* a_;
  SctpPacketBuilder packet_;
  bool failed_ = false;
};

}  // namespace

uint32_t SctpSendQueueFree(const SctpAssociation* a) { return kSctpSendQueueEntries - QueuedCount(a); }

SctpSendEntry* SctpAppendSendEntry(SctpAssociation* a) {
  SctpSendEntry* entry = EntryAt(a, a->queueTail++);
  entry->tsn = a->nextTsn++;
  entry->sent = 0;
  entry->ackState = kSctpOutstanding;
  entry->missCount = 0;
  entry->lastSendMs = 0;
  return entry;
}

int SctpFlushSendQueue(SctpAssociation* a, uint64_t nowMs) {
  if (a->state.load(std::memory_order_relaxed) != kSctpEstablished) return 0;
  uint32_t window = a->peerWindow < a->cwnd ? a->peerWindow : a->cwnd;
  DataBundle bundle(a);
  int sent = 0;
  for (uint32_t index = a->queueSentEnd; index != a->queueTail; ++index) {
    SctpSendEntry* entry = EntryAt(a, index);
    bool allowed = a->bytesInFlight == 0 || (a->peerWindow != 0 && a->bytesInFlight + entry->size <= window);
    if (!allowed) break;
    // Counted as sent even when its packet then fails: the retransmission timer recovers it.
    entry->sent = 1;
    a->queueSentEnd = index + 1;
    entry->lastSendMs = nowMs;
    a->bytesInFlight += entry->size;
    StartRetransmitTimerIfIdle(a, nowMs);
    if (!bundle.Add(entry)) return -1;
    sent = 1;
  }
  return bundle.Send() ? sent : -1;
}

void SctpOnSack(SctpAssociation* a, const uint8_t* value, uint32_t valueLength, uint64_t nowMs) {
  if (a->state.load(std::memory_order_relaxed) != kSctpEstablished || valueLength < 12) return;
  uint32_t cumAck = SctpLoad32(value);
  uint32_t peerWindow = SctpLoad32(value + 4);
  uint32_t gapCount = SctpLoad16(value + 8);
  if (12 + 4 * gapCount > valueLength) return;

  uint32_t firstTsn = QueuedCount(a) ? EntryAt(a, a->queueHead)->tsn : a->nextTsn;
  if (SctpTsnDelta(cumAck, firstTsn - 1) < 0) return;  // older than what is already acknowledged
  // RFC 9260 section 6.2.1: nothing beyond the highest TSN sent can have arrived; acknowledging it
  // must not release messages that are still only queued.
  uint32_t highestSentTsn = firstTsn - 1 + SentCount(a);
  if (SctpTsnDelta(cumAck, highestSentTsn) > 0) cumAck = highestSentTsn;
  a->peerWindow = peerWindow;
  bool advanced = SctpTsnDelta(cumAck, firstTsn - 1) > 0;

  uint32_t newlyAcked = 0;
  while (QueuedCount(a) && SctpTsnDelta(EntryAt(a, a->queueHead)->tsn, cumAck) <= 0) {
    SctpSendEntry* entry = EntryAt(a, a->queueHead++);
    if (entry->sent && entry->ackState == kSctpOutstanding) {
      ReleaseFromFlight(a, entry);
      newlyAcked += entry->size;
    }
  }

  // Gap blocks may overlap and repeat: each adds one to the cover of the offsets it spans, so that
  // the entries are walked once however many blocks there are.
  uint32_t sentCount = SentCount(a);
  int32_t coverChange[kSctpSendQueueEntries + 1];
  for (uint32_t i = 0; i <= sentCount; ++i) coverChange[i] = 0;
  uint32_t highestGapOffset = 0;  // offset from the queue head of the highest gap-acked entry, plus one
  for (uint32_t block = 0; block < gapCount; ++block) {
    uint32_t start = SctpLoad16(value + 12 + 4 * block);
    uint32_t end = SctpLoad16(value + 14 + 4 * block);
    // Gap offsets count from the cumulative TSN, which is now the TSN before the queue head.
    if (start == 0 || end < start || start > sentCount) continue;
    if (end > sentCount) end = sentCount;
    ++coverChange[start - 1];
    --coverChange[end];
    if (end > highestGapOffset) highestGapOffset = end;
  }

  DataBundle retransmissions(a);
  uint32_t retransmitted = 0;
  int32_t cover = 0;
  for (uint32_t i = 0; i < sentCount; ++i) {
    SctpSendEntry* entry = EntryAt(a, a->queueHead + i);
    cover += coverChange[i];
    if (cover > 0) {
      if (entry->ackState == kSctpOutstanding) {
        ReleaseFromFlight(a, entry);
        newlyAcked += entry->size;
      }
      entry->ackState = kSctpGapAcked;
    } else if (entry->ackState == kSctpGapAcked) {
      entry->ackState = kSctpOutstanding;  // the peer reneged on it
      a->bytesInFlight += entry->size;
      StartRetransmitTimerIfIdle(a, nowMs);
    }
    // Fast retransmit: an outstanding entry below the highest gap-acked TSN was missed once more.
    if (i + 1 >= highestGapOffset || entry->ackState != kSctpOutstanding || entry->missCount == kFastRetransmitDone)
      continue;
    if (entry->missCount < kFastRetransmitMisses) ++entry->missCount;
    // One that had to wait for the per-SACK budget goes with the next SACK.
    if (entry->missCount < kFastRetransmitMisses || retransmitted == kSctpFastRetransmitsPerSack) continue;
    entry->missCount = kFastRetransmitDone;
    entry->lastSendMs = nowMs;
    ++retransmitted;
    retransmissions.Add(entry);
  }
  retransmissions.Send();

  if (newlyAcked) {
    a->cwnd += a->cwnd < a->ssthresh ? newlyAcked : kCongestionAvoidanceStep;
    if (a->cwnd > kSctpMaxCwnd) a->cwnd = kSctpMaxCwnd;
  }
  if (!QueuedCount(a)) {
    a->retransmitTimer.running = 0;
    a->rtoMs = kSctpMinRtoMs;
  } else if (advanced) {
    a->rtoMs = kSctpMinRtoMs;
    a->retransmitTimer = {1, nowMs + kSctpMinRtoMs};
  }
}

void SctpOnRetransmitTimeout(SctpAssociation* a, uint64_t nowMs) {
  uint32_t sentCount = SentCount(a);
  bool outstanding = false;
  for (uint32_t i = 0; i < sentCount && !outstanding; ++i)
    outstanding = EntryAt(a, a->queueHead + i)->ackState == kSctpOutstanding;
  if (!outstanding) {
    a->retransmitTimer.running = 0;
    return;
  }
  // RFC 9260 section 7.2.3.
  a->ssthresh = a->cwnd < 2 * kMinSsthreshAfterTimeout ? kMinSsthreshAfterTimeout : a->cwnd / 2;
  a->cwnd = kCwndAfterTimeout;
  DataBundle bundle(a);
  uint32_t resent = 0;
  for (uint32_t i = 0; i < sentCount && resent < kSctpT3RetransmitEntries; ++i) {
    SctpSendEntry* entry = EntryAt(a, a->queueHead + i);
    if (entry->ackState != kSctpOutstanding) continue;
    entry->lastSendMs = nowMs;
    entry->missCount = 0;
    ++resent;
    bundle.Add(entry);
  }
  bundle.Send();
  a->rtoMs = a->rtoMs * 2 > kSctpMaxRtoMs ? kSctpMaxRtoMs : a->rtoMs * 2;
  a->retransmitTimer = {1, nowMs + a->rtoMs};
}
