// The one allocation behind an SctpAssociation and the building blocks its files share. Only the
// SCTP and data-channel code (and their tests) include this.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rtc/sctp/sctp_association.h"

// Limits of the association, each sized for one browser session.
constexpr int32_t kSctpMaxPacketBytes = 1400;          // cap even when the DTLS layer would take more
constexpr uint32_t kSctpStreamCount = 64;              // streams in the tables; higher ids are refused
constexpr uint32_t kSctpSendQueueEntries = 512;        // DATA chunks awaiting acknowledgement
constexpr uint32_t kSctpChunkPayloadBytes = 1024;      // fragment size of outgoing messages
constexpr uint32_t kSctpReorderSlots = 128;            // receive window in TSNs
constexpr uint32_t kSctpReorderPayloadBytes = 1200;    // largest out-of-order chunk kept
constexpr uint32_t kSctpMaxDuplicates = 8;             // duplicate TSNs reported per SACK
constexpr uint32_t kSctpMaxGapBlocks = 32;             // gap blocks per SACK
constexpr uint32_t kSctpReceiveWindow = 0x40000;       // advertised a_rwnd (256 KiB)
constexpr uint32_t kSctpInitialCwnd = 0x10000;
constexpr uint32_t kSctpMaxCwnd = 0x40000;
constexpr uint32_t kSctpMinRtoMs = 200;                // far below RFC 9260's 1 s: data channels carry input
constexpr uint32_t kSctpMaxRtoMs = 1000;
constexpr uint32_t kSctpDelayedSackMs = 20;
constexpr uint64_t kSctpCookieLifetimeMs = 60000;
constexpr uint32_t kSctpCookieBytes = 48;
constexpr uint32_t kSctpMaxStoredCookieBytes = 512;
constexpr uint32_t kSctpMaxHeartbeatChunkBytes = 1108;  // larger ones are not echoed
constexpr uint32_t kSctpFastRetransmitsPerSack = 8;
constexpr uint32_t kSctpT3RetransmitEntries = 16;
constexpr uint32_t kSctpSendRingMessages = 32;
constexpr uint32_t kSctpSendRingBytes = 524288;
constexpr uint32_t kSctpMaxMessageBytes = 262144;
constexpr uint32_t kSctpMaxLabelChars = 127;

// SCTP states (RFC 9260 section 4), as far as this association walks them.
constexpr int32_t kSctpClosed = 0;
constexpr int32_t kSctpCookieWait = 1;
constexpr int32_t kSctpCookieEchoed = 2;
constexpr int32_t kSctpEstablished = 3;

// Chunk types (RFC 9260 section 3.2, RFC 3758 section 3.2).
constexpr uint8_t kChunkData = 0;
constexpr uint8_t kChunkInit = 1;
constexpr uint8_t kChunkInitAck = 2;
constexpr uint8_t kChunkSack = 3;
constexpr uint8_t kChunkHeartbeat = 4;
constexpr uint8_t kChunkHeartbeatAck = 5;
constexpr uint8_t kChunkAbort = 6;
constexpr uint8_t kChunkShutdown = 7;
constexpr uint8_t kChunkShutdownAck = 8;
constexpr uint8_t kChunkCookieEcho = 10;
constexpr uint8_t kChunkCookieAck = 11;
constexpr uint8_t kChunkShutdownComplete = 14;
constexpr uint8_t kChunkForwardTsn = 192;

// DATA chunk flags (RFC 9260 section 3.3.1).
constexpr uint8_t kSctpFlagEnd = 1;
constexpr uint8_t kSctpFlagBegin = 2;
constexpr uint8_t kSctpFlagUnordered = 4;

// Payload protocol identifiers of WebRTC (RFC 8831 section 8).
constexpr uint32_t kPpidDcep = 50;
constexpr uint32_t kPpidString = 51;
constexpr uint32_t kPpidBinary = 53;
constexpr uint32_t kPpidStringEmpty = 56;
constexpr uint32_t kPpidBinaryEmpty = 57;

struct SctpTimer {
  int32_t running;
  uint64_t expiryMs;
};

// Ack states of a send entry.
constexpr uint8_t kSctpOutstanding = 0;
constexpr uint8_t kSctpGapAcked = 1;

struct SctpSendEntry {
  uint32_t tsn;
  uint32_t ppid;
  uint16_t streamId;
  uint16_t ssn;
  uint16_t size;
  uint8_t flags;
  uint8_t sent;
  uint8_t ackState;
  uint8_t missCount;
  uint64_t lastSendMs;
  uint8_t payload[kSctpChunkPayloadBytes];
};

struct SctpReorderSlot {
  uint8_t used;
  uint8_t delivered;
  uint8_t flags;
  uint32_t tsn;
  uint16_t streamId;
  uint16_t ssn;
  uint32_t ppid;
  uint16_t length;
  uint8_t payload[kSctpReorderPayloadBytes];
};

struct SctpSendRecord {
  uint32_t offset;
  uint32_t length;
  uint32_t ppid;
  uint16_t streamId;
};

// Messages from any thread wait here until the network thread cuts them into chunks.
struct SctpSendRing {
  SctpSendRecord records[kSctpSendRingMessages];
  uint32_t writeIndex;
  uint32_t readIndex;
  uint32_t writeOffset;
  uint32_t readOffset;
  uint8_t bytes[kSctpSendRingBytes];
};

struct SctpReassembly {
  int32_t inProgress;
  uint16_t streamId;
  uint16_t ssn;
  uint32_t ppid;
  uint32_t collected;
  uint8_t buffer[kSctpMaxMessageBytes];
};

// A packet under construction: the common header and the chunks appended so far.
struct SctpPacketBuilder {
  uint8_t bytes[kSctpMaxPacketBytes];
  int32_t length;  // 0 = not begun
  int32_t limit;
};

struct SctpAssociation {
  SctpAssociationConfig config;
  std::atomic<int32_t> state;

  uint32_t localTag;
  uint32_t peerTag;
  uint32_t localInitialTsn;
  uint32_t nextTsn;
  uint32_t peerCumTsn;  // highest TSN received in order
  int32_t peerCumTsnKnown;

  uint32_t peerWindow;
  uint32_t cwnd;
  uint32_t ssthresh;
  uint32_t bytesInFlight;

  uint8_t cookieKey[32];
  uint8_t storedCookie[kSctpMaxStoredCookieBytes];  // client role
  uint32_t storedCookieLength;

  SctpTimer initTimer;
  SctpTimer retransmitTimer;
  uint32_t rtoMs;
  SctpTimer delayedSack;
  uint32_t dataPacketsSinceSack;

  uint32_t duplicates[kSctpMaxDuplicates];
  uint32_t duplicateCount;

  uint16_t nextOutgoingSsn[kSctpStreamCount];
  uint16_t nextIncomingSsn[kSctpStreamCount];

  std::atomic<int32_t> established;
  std::atomic<int32_t> channelOpen;
  std::atomic<uint16_t> primaryStream;

  // Send queue: entries [queueHead, queueTail) modulo kSctpSendQueueEntries hold consecutive TSNs,
  // so an entry is found from its TSN's offset to the head. Entries are sent in order: those
  // before queueSentEnd have been sent.
  uint32_t queueHead;
  uint32_t queueSentEnd;
  uint32_t queueTail;
  SctpSendEntry queue[kSctpSendQueueEntries];

  std::mutex sendRingLock;
  SctpSendRing sendRing;
  SctpReassembly reassembly;

  SctpReorderSlot reorder[kSctpReorderSlots];

  // While a received packet is handled, the control chunks answering it are bundled here
  // (RFC 9260 section 6.10) instead of going out one packet each.
  int32_t collectingReplies;
  SctpPacketBuilder replies;
};

// Byte order of the wire (network order, except the checksum).
inline uint16_t SctpLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t SctpLoad32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void SctpStore16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void SctpStore32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// Serial-number arithmetic on TSNs and SSNs (RFC 9260 section 1.6).
inline int32_t SctpTsnDelta(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Packet building (sctp_packet.cpp).
uint32_t SctpChecksum(const uint8_t* packet, int32_t length);
int32_t SctpPacketLimit(const SctpAssociation* a);
void SctpBeginPacket(const SctpAssociation* a, SctpPacketBuilder* packet, uint32_t tag);
// Appends one chunk (header, value and an optional second part of the value, padded); false when
// it does not fit the packet's limit.
bool SctpAppendChunk(SctpPacketBuilder* packet, uint8_t type, uint8_t flags, const uint8_t* value,
                     uint32_t valueLength, const uint8_t* more = nullptr, uint32_t moreLength = 0);
bool SctpPacketHasChunks(const SctpPacketBuilder* packet);
// Computes the checksum and hands the packet to the output: 0 sent, -1 output failed. Replies
// bundled so far go out first, so that the peer sees chunks in the order they were made.
int SctpSendPacket(SctpAssociation* a, SctpPacketBuilder* packet);
// One control chunk with the given verification tag: a packet of its own, or, while a received
// packet is handled, bundled with the other replies to it. 0 sent or bundled, -1 failed.
int SctpSendChunk(SctpAssociation* a, uint32_t tag, uint8_t type, uint8_t flags, const uint8_t* value,
                  uint32_t valueLength);
// Bundling of the replies to one received packet: from SctpBeginReplies, SctpSendChunk collects;
// SctpFlushReplies sends what was collected and ends it.
void SctpBeginReplies(SctpAssociation* a);
int SctpFlushReplies(SctpAssociation* a);

// Handshake (sctp_handshake.cpp).
int SctpRandomBytes(uint8_t* out, uint32_t length);
bool SctpCookieMac(const uint8_t key[32], const uint8_t* data, uint32_t length, uint8_t mac[16]);
void SctpBuildStateCookie(const SctpAssociation* a, uint32_t peerTag, uint32_t peerInitialTsn, uint32_t peerWindow,
                          uint64_t nowMs, uint8_t cookie[kSctpCookieBytes]);
int SctpSendInit(SctpAssociation* a);
int SctpSendCookieEcho(SctpAssociation* a);
int SctpSendCookieAck(SctpAssociation* a);
int SctpOnInit(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength, uint64_t nowMs);
int SctpOnInitAck(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength, uint64_t nowMs);
int SctpOnCookieEcho(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength,
                     uint64_t nowMs);
void SctpOnCookieAck(SctpAssociation* a, uint64_t nowMs);
void SctpMarkClosed(SctpAssociation* a);

// Receive path (sctp_receive.cpp). SctpOnDataChunk gives 1 when the chunk calls for an immediate
// SACK, 0 when it was in-order data (delayed SACK), -1 when it was ignored.
int SctpOnDataChunk(SctpAssociation* a, uint8_t flags, const uint8_t* value, uint32_t valueLength, uint64_t nowMs);
void SctpOnForwardTsn(SctpAssociation* a, const uint8_t* value, uint32_t valueLength, uint64_t nowMs);
void SctpAdvanceCumTsn(SctpAssociation* a, uint64_t nowMs);
void SctpDeliverOrdered(SctpAssociation* a, uint64_t nowMs);
void SctpAdvanceStreamSsn(SctpAssociation* a, uint16_t streamId, uint16_t ssn);
int SctpSendSack(SctpAssociation* a);

// Send path (sctp_send.cpp).
uint32_t SctpSendQueueFree(const SctpAssociation* a);
SctpSendEntry* SctpAppendSendEntry(SctpAssociation* a);
int SctpFlushSendQueue(SctpAssociation* a, uint64_t nowMs);
void SctpOnSack(SctpAssociation* a, const uint8_t* value, uint32_t valueLength, uint64_t nowMs);
void SctpOnRetransmitTimeout(SctpAssociation* a, uint64_t nowMs);
