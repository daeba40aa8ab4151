// The four-way handshake (RFC 9260 section 5.1) with a stateless state cookie: the server keeps
// nothing between INIT and COOKIE ECHO; the cookie carries what it needs under an HMAC.
#include <cstring>

#include "rtc/crypto/crypto_backend.h"
#include "rtc/sctp/sctp_association_block.h"

namespace {

// Opens an association from either end. The initiating side sends INIT, stores the cookie found in
// the INIT ACK, echoes it and is established by COOKIE ACK. The answering side replies to INIT
// without changing the association, and is established when its own cookie returns with a valid
// MAC and within its lifetime. Peer tag, initial TSN and window therefore come from the INIT ACK
// on one side and from the cookie on the other. The local tag, initial TSN and cookie key must be
// in place before the first INIT is sent or answered.
constexpr uint16_t kParamStateCookie = 7;
constexpr uint16_t kParamForwardTsnSupported = 0xC000;  // RFC 3758 section 3.1
constexpr uint32_t kCookieMagic = 0x42524331;          // "BRC1"
// Eight 32-bit fields at offsets 0 to 28 are signed; the MAC follows at offset 32.
constexpr uint32_t kCookieSignedBytes = 32;
constexpr uint32_t kCookieMacBytes = 16;
constexpr uint32_t kInitFixedBytes = 16;  // initiate tag, a_rwnd, streams, initial TSN
constexpr uint16_t kStreamsAdvertised = kSctpStreamCount;

// The fixed part of INIT and INIT ACK, followed by Forward-TSN-Supported.
uint32_t WriteInitValue(const SctpAssociation* a, uint8_t* value) {
  SctpStore32(value, a->localTag);
  SctpStore32(value + 4, kSctpReceiveWindow);
  SctpStore16(value + 8, kStreamsAdvertised);
  SctpStore16(value + 10, kStreamsAdvertised);
  SctpStore32(value + 12, a->localInitialTsn);
  return kInitFixedBytes;
}

uint32_t WriteForwardTsnSupported(uint8_t* param) {
  SctpStore16(param, kParamForwardTsnSupported);
  SctpStore16(param + 2, 4);
  return 4;
}

// ORs together the differences of all bytes instead of stopping at the first one, so the running
// time does not tell how many leading bytes of a MAC matched.
bool ConstantTimeEqual(const uint8_t* x, const uint8_t* y, uint32_t length) {
  uint8_t difference = 0;
  for (uint32_t i = 0; i < length; ++i) difference |= static_cast<uint8_t>(x[i] ^ y[i]);
  return difference == 0;
}

// High word first, matching how the cookie stores its time: words 1 and 2 give 0x100000002.
uint64_t Load64(const uint8_t* p) { return static_cast<uint64_t>(SctpLoad32(p)) << 32 | SctpLoad32(p + 4); }

}  // namespace

int SctpRandomBytes(uint8_t* out, uint32_t length) { return RandomBytes(out, length) == 0 ? 0 : -1; }

// The first 16 bytes of HMAC-SHA256; false when the MAC could not be computed.
bool SctpCookieMac(const uint8_t key[32], const uint8_t* data, uint32_t length, uint8_t mac[16]) {
  uint8_t full[32];
  bool ok = HmacSha256(key, 32, data, length, full) == 0;
  std::memcpy(mac, full, kCookieMacBytes);
  // The untruncated MAC is wiped so that it does not stay on the stack.
  SecureZero(full, sizeof full);
  return ok;
}

void SctpBuildStateCookie(const SctpAssociation* a, uint32_t peerTag, uint32_t peerInitialTsn, uint32_t peerWindow,
                          uint64_t nowMs, uint8_t cookie[kSctpCookieBytes]) {
  SctpStore32(cookie, kCookieMagic);
  SctpStore32(cookie + 4, a->localTag);
  SctpStore32(cookie + 8, peerTag);
  SctpStore32(cookie + 12, a->localInitialTsn);
  SctpStore32(cookie + 16, peerInitialTsn);
  SctpStore32(cookie + 20, peerWindow);
  // The creation time is inside the signed bytes, so a peer cannot extend a cookie's life by
  // changing it.
  SctpStore32(cookie + 24, static_cast<uint32_t>(nowMs >> 32));
  SctpStore32(cookie + 28, static_cast<uint32_t>(nowMs));
  SctpCookieMac(a->cookieKey, cookie, kCookieSignedBytes, cookie + kCookieSignedBytes);
}

// The packet tag is 0 because the peer's tag is not known until its INIT ACK arrives.
int SctpSendInit(SctpAssociation* a) {
  uint8_t value[kInitFixedBytes + 4];
  uint32_t length = WriteInitValue(a, value);
  length += WriteForwardTsnSupported(value + length);
  return SctpSendChunk(a, 0, kChunkInit, 0, value, length);
}

// Reads only stored state, so the same echo can be sent again without another INIT ACK.
int SctpSendCookieEcho(SctpAssociation* a) {
  return SctpSendChunk(a, a->peerTag, kChunkCookieEcho, 0, a->storedCookie, a->storedCookieLength);
}

int SctpSendCookieAck(SctpAssociation* a) { return SctpSendChunk(a, a->peerTag, kChunkCookieAck, 0, nullptr, 0); }

// Stops the timers and publishes the closed state, but leaves the queues, tags and TSNs as they
// are.
void SctpMarkClosed(SctpAssociation* a) {
  a->state.store(kSctpClosed, std::memory_order_release);
  a->established.store(0, std::memory_order_release);
  a->channelOpen.store(0, std::memory_order_release);
  a->initTimer.running = 0;
  a->retransmitTimer.running = 0;
  a->delayedSack.running = 0;
}

// RFC 9260 section 5.1: answer every valid INIT with an INIT ACK and a fresh cookie; no state.
int SctpOnInit(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength, uint64_t nowMs) {
  // An INIT must come with tag 0, and the chunk must hold its 4-byte header plus the 16 fixed
  // bytes before those are read.
  if (packetTag != 0 || chunkLength < 4 + kInitFixedBytes) return kSctpRefused;
  const uint8_t* value = chunk + 4;
  uint32_t peerTag = SctpLoad32(value);
  if (peerTag == 0) return kSctpRefused;
  uint32_t peerWindow = SctpLoad32(value + 4);
  uint32_t peerInitialTsn = SctpLoad32(value + 12);

  uint8_t ack[kInitFixedBytes + 4 + kSctpCookieBytes + 4];
  uint32_t length = WriteInitValue(a, ack);
  SctpStore16(ack + length, kParamStateCookie);
  // The parameter length counts its own 4-byte header as well as the cookie.
  SctpStore16(ack + length + 2, 4 + kSctpCookieBytes);
  SctpBuildStateCookie(a, peerTag, peerInitialTsn, peerWindow, nowMs, ack + length + 4);
  length += 4 + kSctpCookieBytes;
  length += WriteForwardTsnSupported(ack + length);
  // The reply carries the tag the peer just announced, taken from the INIT itself since a->peerTag
  // is left untouched. A failed send is not reported.
  SctpSendChunk(a, peerTag, kChunkInitAck, 0, ack, length);
  return 0;
}

int SctpOnInitAck(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength, uint64_t nowMs) {
  if (packetTag != a->localTag || chunkLength < 4 + kInitFixedBytes) return kSctpRefused;
  const uint8_t* value = chunk + 4;
  uint32_t peerTag = SctpLoad32(value);
  if (peerTag == 0) return kSctpRefused;
  // A well-formed INIT ACK that arrives after the cookie was already echoed is ignored, not
  // refused, so it cannot overwrite the stored cookie or the peer's values.
  if (a->state.load(std::memory_order_relaxed) != kSctpCookieWait) return 0;

  const uint8_t* cookie = nullptr;
  uint32_t cookieLength = 0;
  for (uint32_t offset = 4 + kInitFixedBytes; offset + 4 <= chunkLength;) {
    uint16_t type = SctpLoad16(chunk + offset);
    uint16_t length = SctpLoad16(chunk + offset + 2);
    // A length below 4 could leave the offset where it is and loop for ever; one past the chunk
    // end would read outside it. Either ends the search.
    if (length < 4 || offset + length > chunkLength) break;
    if (type == kParamStateCookie) {
      // At least one cookie byte is required, and no more than storedCookie can hold.
      if (length >= 5 && length <= 4 + kSctpMaxStoredCookieBytes) {
        cookie = chunk + offset + 4;
        cookieLength = length - 4u;
      }
      break;
    }
    // Parameter lengths leave out padding, so the step is rounded up to a multiple of 4: a length
    // of 7 advances by 8.
    offset += (length + 3u) & ~3u;
  }
  if (!cookie) return kSctpRefused;

  // Everything the echo needs must be stored before SctpSendCookieEcho, which reads the cookie and
  // the peer tag from the association.
  std::memcpy(a->storedCookie, cookie, cookieLength);
  a->storedCookieLength = cookieLength;
  a->peerTag = peerTag;
  uint32_t peerWindow = SctpLoad32(value + 4);
  a->peerWindow = peerWindow ? peerWindow : kSctpReceiveWindow;
  // The cumulative TSN starts one below the first TSN expected: with an initial TSN of 1000 it is
  // 999, so DATA 1000 counts as the next in order.
  a->peerCumTsn = SctpLoad32(value + 12) - 1;
  a->peerCumTsnKnown = 1;
  a->state.store(kSctpCookieEchoed, std::memory_order_release);
  SctpSendCookieEcho(a);
  a->initTimer = {1, nowMs + a->rtoMs};
  return 0;
}

int SctpOnCookieEcho(SctpAssociation* a, uint32_t packetTag, const uint8_t* chunk, uint32_t chunkLength,
                     uint64_t nowMs) {
  if (packetTag != a->localTag || chunkLength != 4 + kSctpCookieBytes) return kSctpRefused;
  const uint8_t* cookie = chunk + 4;
  // These cheap comparisons reject foreign cookies before an HMAC is spent on them.
  if (SctpLoad32(cookie) != kCookieMagic || SctpLoad32(cookie + 4) != a->localTag) return kSctpRefused;
  uint8_t mac[kCookieMacBytes];
  if (!SctpCookieMac(a->cookieKey, cookie, kCookieSignedBytes, mac) ||
      !ConstantTimeEqual(mac, cookie + kCookieSignedBytes, kCookieMacBytes))
    return kSctpRefused;
  uint64_t createdMs = Load64(cookie + 24);
  // The first test also keeps the unsigned subtraction from wrapping when the creation time lies
  // ahead of nowMs.
  if (createdMs > nowMs || nowMs - createdMs > kSctpCookieLifetimeMs) return kSctpRefused;

  // Only the first valid echo sets the peer's values. Resetting peerCumTsn on a repeat would
  // forget DATA already received.
  if (a->state.load(std::memory_order_relaxed) != kSctpEstablished) {
    a->peerTag = SctpLoad32(cookie + 8);
    a->peerCumTsn = SctpLoad32(cookie + 16) - 1;
    a->peerCumTsnKnown = 1;
    uint32_t peerWindow = SctpLoad32(cookie + 20);
    a->peerWindow = peerWindow ? peerWindow : kSctpReceiveWindow;
    a->state.store(kSctpEstablished, std::memory_order_release);
    a->initTimer.running = 0;
    // Stored last with release order, so a thread that reads 1 with acquire order also sees the
    // peer fields written above.
    a->established.store(1, std::memory_order_release);
  }
  // A repeated COOKIE ECHO means our COOKIE ACK was lost: answer again (RFC 9260 section 5.2.4).
  SctpSendCookieAck(a);
  return 0;
}

void SctpOnCookieAck(SctpAssociation* a, uint64_t nowMs) {
  // Only a side waiting for this answer moves on; a repeated or unexpected COOKIE ACK changes
  // nothing.
  if (a->state.load(std::memory_order_relaxed) != kSctpCookieEchoed) return;
  a->state.store(kSctpEstablished, std::memory_order_release);
  a->initTimer.running = 0;
  a->established.store(1, std::memory_order_release);
}
