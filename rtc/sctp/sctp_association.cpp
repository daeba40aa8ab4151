#include "rtc/sctp/sctp_association.h"

#include <new>

#include "rtc/sctp/crc32c.h"
#include "rtc/crypto/crypto_backend.h"
#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {

constexpr uint16_t kDefaultPort = 5000;
constexpr uint32_t kFallbackLocalTag = 0x42524301;  // a verification tag may not be 0

bool IsEstablished(const SctpAssociation* a) {
  return a->state.load(std::memory_order_relaxed) == kSctpEstablished;
}

// RFC 9260 section 6.2: the first DATA packet after a SACK arms the delayed SACK, the second
// is acknowledged at once.
void AcknowledgeInOrderPacket(SctpAssociation* a, uint64_t nowMs) {
  if (++a->dataPacketsSinceSack >= 2) {
    SctpSendSack(a);
  } else if (!a->delayedSack.running) {
    a->delayedSack = {1, nowMs + kSctpDelayedSackMs};
  }
}

// RFC 9260 section 6.10: INIT must be the only chunk of its packet; a packet that bundles it with
// anything, another INIT included, is discarded whole.
bool BundlesInit(const uint8_t* packet, uint32_t size) {
  uint32_t chunks = 0;
  bool init = false;
  for (uint32_t offset = 12; offset + 4 <= size;) {
    uint32_t chunkLength = SctpLoad16(packet + offset + 2);
    if (chunkLength < 4) break;  // refused by the walk that follows
    init |= packet[offset] == kChunkInit;
    if (++chunks > 1 && init) return true;
    offset += (chunkLength + 3) & ~3u;
  }
  return false;
}

// What the chunks of one packet leave to do once all of them are handled.
struct PacketFollowUp {
  bool sackNow = false;
  bool inOrderData = false;
  bool moveQueued = false;
  bool aborted = false;
};

int HandleChunks(SctpAssociation* a, const uint8_t* packet, uint32_t size, uint64_t nowMs, PacketFollowUp* next) {
  uint32_t tag = SctpLoad32(packet + 4);
  bool ours = tag == a->localTag;
  for (uint32_t offset = 12; offset + 4 <= size;) {
    const uint8_t* chunk = packet + offset;
    uint8_t type = chunk[0];
    uint8_t flags = chunk[1];
    uint32_t chunkLength = SctpLoad16(chunk + 2);
    if (chunkLength < 4 || offset + chunkLength > size) return kSctpBadChunkLength;
    const uint8_t* value = chunk + 4;
    uint32_t valueLength = chunkLength - 4;
    int result = 0;
    switch (type) {
      case kChunkInit:
        result = SctpOnInit(a, tag, chunk, chunkLength, nowMs);
        break;
      case kChunkInitAck:
        result = SctpOnInitAck(a, tag, chunk, chunkLength, nowMs);
        break;
      case kChunkCookieEcho:
        result = SctpOnCookieEcho(a, tag, chunk, chunkLength, nowMs);
        next->moveQueued |= result == 0;
        break;
      case kChunkCookieAck:
        if (!ours) return kSctpRefused;
        SctpOnCookieAck(a, nowMs);
        next->moveQueued = true;
        break;
      case kChunkData:
        if (!ours) return kSctpRefused;
        switch (SctpOnDataChunk(a, flags, value, valueLength, nowMs)) {
          case 1:
            next->sackNow = true;
            break;
          case 0:
            next->inOrderData = true;
            break;
          default:
            break;
        }
        break;
      case kChunkSack:
        if (!ours) return kSctpRefused;
        SctpOnSack(a, value, valueLength, nowMs);
        next->moveQueued = true;
        break;
      case kChunkForwardTsn:
        if (!ours) return kSctpRefused;
        if (IsEstablished(a) && valueLength >= 4) {
          SctpOnForwardTsn(a, value, valueLength, nowMs);
          next->sackNow = true;
        }
        break;
      case kChunkHeartbeat:
        if (!ours) return kSctpRefused;
        if (chunkLength <= kSctpMaxHeartbeatChunkBytes)
          SctpSendChunk(a, a->peerTag, kChunkHeartbeatAck, 0, value, valueLength);
        break;
      case kChunkShutdown:
        if (ours) {
          SctpSendChunk(a, a->peerTag, kChunkShutdownAck, 0, nullptr, 0);
          SctpMarkClosed(a);
        }
        break;
      case kChunkShutdownAck:
        if (ours) {
          SctpSendChunk(a, a->peerTag, kChunkShutdownComplete, 0, nullptr, 0);
          SctpMarkClosed(a);
        }
        break;
      case kChunkAbort:
        SctpMarkClosed(a);
        next->aborted = true;
        return 0;
      default:
        break;
    }
    if (result != 0) return result;
    offset += (chunkLength + 3) & ~3u;
  }
  return 0;
}

}  // namespace

SctpAssociation* SctpAssociationCreate(const SctpAssociationConfig* config) {
  if (!config || !config->output) return nullptr;
  auto* a = new (std::nothrow) SctpAssociation();
  if (!a) return nullptr;
  a->config = *config;
  if (a->config.localPort == 0) a->config.localPort = kDefaultPort;
  if (a->config.remotePort == 0) a->config.remotePort = kDefaultPort;
  a->peerWindow = kSctpReceiveWindow;
  a->ssthresh = kSctpReceiveWindow;
  a->cwnd = kSctpInitialCwnd;
  a->rtoMs = kSctpMinRtoMs;
  uint8_t random[8];
  if (SctpRandomBytes(random, sizeof random) != 0 || SctpRandomBytes(a->cookieKey, sizeof a->cookieKey) != 0) {
    SctpAssociationFree(a);
    return nullptr;
  }
  a->localTag = SctpLoad32(random);
  if (a->localTag == 0) a->localTag = kFallbackLocalTag;
  a->localInitialTsn = SctpLoad32(random + 4);
  a->nextTsn = a->localInitialTsn;
  BuildCrc32cTable();
  return a;
}

void SctpAssociationFree(SctpAssociation* a) {
  if (!a) return;
  SecureZero(a->cookieKey, sizeof a->cookieKey);
  delete a;
}

int SctpStart(SctpAssociation* a, uint64_t nowMs) {
  if (!a) return -1;
  if (!a->config.isClient || a->state.load(std::memory_order_relaxed) != kSctpClosed) return 0;
  a->state.store(kSctpCookieWait, std::memory_order_release);
  SctpSendInit(a);
  a->initTimer = {1, nowMs + a->rtoMs};
  return 1;
}

int SctpGetState(const SctpAssociation* a) {
  return a && a->state.load(std::memory_order_acquire) == kSctpEstablished ? 1 : 0;
}

int SctpHandlePacket(SctpAssociation* a, const uint8_t* packet, int32_t length, uint64_t nowMs) {
  if (!a || !packet || length < 16) return kSctpPacketTooShort;
  uint32_t stored = packet[8] | packet[9] << 8 | packet[10] << 16 | static_cast<uint32_t>(packet[11]) << 24;
  if (SctpChecksum(packet, length) != stored) return kSctpBadChecksum;
  uint32_t size = static_cast<uint32_t>(length);
  if (BundlesInit(packet, size)) return kSctpRefused;

  SctpBeginReplies(a);
  PacketFollowUp next;
  int result = HandleChunks(a, packet, size, nowMs, &next);
  if (result == 0 && !next.aborted) {
    if (next.sackNow)
      SctpSendSack(a);
    else if (next.inOrderData)
      AcknowledgeInOrderPacket(a, nowMs);
  }
  SctpFlushReplies(a);
  if (result == 0 && !next.aborted && next.moveQueued) SctpEnqueueOutgoing(a, nowMs);
  return result;
}

int SctpOnTimer(SctpAssociation* a, uint64_t nowMs) {
  if (!a) return -1;
  if (a->initTimer.running && nowMs >= a->initTimer.expiryMs) {
    a->rtoMs = a->rtoMs * 2 > kSctpMaxRtoMs ? kSctpMaxRtoMs : a->rtoMs * 2;
    int32_t state = a->state.load(std::memory_order_relaxed);
    if (state == kSctpCookieWait) {
      SctpSendInit(a);
      a->initTimer.expiryMs = nowMs + a->rtoMs;
    } else if (state == kSctpCookieEchoed) {
      SctpSendCookieEcho(a);
      a->initTimer.expiryMs = nowMs + a->rtoMs;
    } else {
      a->initTimer.running = 0;
    }
  }
  if (a->delayedSack.running && nowMs >= a->delayedSack.expiryMs) SctpSendSack(a);
  if (a->retransmitTimer.running && nowMs >= a->retransmitTimer.expiryMs && IsEstablished(a))
    SctpOnRetransmitTimeout(a, nowMs);
  SctpEnqueueOutgoing(a, nowMs);
  return 0;
}
