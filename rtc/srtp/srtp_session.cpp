/*
 * Encrypts and tags outgoing RTP and RTCP packets, and checks and decrypts incoming RTCP, all in
 * place with AES-128 counter mode and a truncated HMAC-SHA1. SrtpSessionCreate derives separate
 * session keys for each direction: outbound from the local master key, inbound from the remote
 * one. For each packet the code finds the stream by SSRC, works out the packet index, builds an IV
 * from it, then runs the cipher and the tag. Sending tags the ciphertext, so receiving checks the
 * tag before decrypting. Indexes and replay windows are recorded last, so a packet that fails does
 * not count as taken.
 */
#include "rtc/srtp/srtp_session.h"

#include "rtc/crypto/crypto_backend.h"

#include <mbedtls/aes.h>

#include <cstring>
#include <mutex>
#include <new>

namespace {

// Per direction, and separately for RTP and RTCP; once all are in use, a packet from a further
// SSRC is refused.
constexpr std::size_t kStreamSlots = 16;
constexpr std::size_t kSessionKeyBytes = 16;
constexpr std::size_t kSessionAuthKeyBytes = 20;
constexpr std::size_t kSessionSaltBytes = 14;
constexpr std::size_t kRtpMinHeaderBytes = 12;
constexpr std::size_t kRtcpHeaderBytes = 8;  // header and sender SSRC stay in clear
// RFC 3711 section 3.3.2: a window of 64 indexes behind the highest.
constexpr std::int64_t kReplayWindow = 64;
// The top bit of the SRTCP trailer word says the body is encrypted; the low 31 bits carry the
// index.
constexpr std::uint32_t kSrtcpEncryptedFlag = 0x80000000u;
constexpr std::uint32_t kSrtcpMaxIndex = 0x7FFFFFFFu;

// RFC 3711 section 4.3.2: key-derivation labels.
enum KdfLabel : std::uint8_t {
  kLabelRtpEncryption = 0,
  kLabelRtpAuthentication = 1,
  kLabelRtpSalt = 2,
  kLabelRtcpEncryption = 3,
  kLabelRtcpAuthentication = 4,
  kLabelRtcpSalt = 5,
};

// The outbound state of one SSRC. The highest packet index is roc * 65536 + highestSequence, and
// `replay` is counted back from it.
struct SrtpRtpStream {
  std::int32_t used;
  std::uint32_t ssrc;
  // Separates a slot that was merely claimed from one whose roc, highestSequence and replay hold
  // real values.
  std::int32_t seen;
  std::uint32_t roc;
  std::uint16_t highestSequence;
  std::uint64_t replay;  // bit n: index highest - n was taken
};

// SRTCP carries its index in the packet, so no roll-over guess is needed. Sending uses only
// `index`; `seen` and `replay` serve the receiving side.
struct SrtcpStream {
  std::int32_t used;
  std::uint32_t ssrc;
  std::int32_t seen;
  std::uint32_t index;  // outbound: the next to send; inbound: the highest received
  std::uint64_t replay;
};

// Everything one direction needs after key derivation. The AES contexts and stream tables change
// during use, so the session's lock for that direction must be held.
struct SrtpDirection {
  mbedtls_aes_context rtpKey;
  mbedtls_aes_context rtcpKey;
  HmacSha1Key rtpAuth;
  HmacSha1Key rtcpAuth;
  std::uint8_t rtpSalt[kSessionSaltBytes];
  std::uint8_t rtcpSalt[kSessionSaltBytes];
  SrtpRtpStream rtp[kStreamSlots];
  SrtcpStream rtcp[kStreamSlots];
};

std::uint32_t Read32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a promoted int, a first byte of 0x80 or
  // more would shift into the sign bit.
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void Write32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The version is in the top two bits, so any first byte from 0x80 to 0xBF passes.
bool IsVersion2(std::uint8_t firstByte) { return (firstByte & 0xC0) == 0x80; }

// Counter-mode keystream from iv over data in place (RFC 3711 section 4.1.1).
int SrtpAesCmCrypt(mbedtls_aes_context* key, const std::uint8_t iv[16], std::uint8_t* data, std::size_t length) {
  std::uint8_t counter[16];
  std::uint8_t stream[16];
  std::memcpy(counter, iv, sizeof(counter));
  std::size_t offset = 0;
  // Counter mode XORs the same keystream for encryption and decryption, so one function does both
  // and every key uses the encryption schedule. The call advances `counter` and uses `stream` as
  // working space, which is why `iv` is copied first.
  int ret = mbedtls_aes_crypt_ctr(key, length, &offset, counter, stream, data, data);
  SecureZero(stream, sizeof(stream));
  SecureZero(counter, sizeof(counter));
  return ret == 0 ? 0 : -1;
}

// IV = (salt * 2^16) XOR (SSRC * 2^64) XOR (index * 2^16).
void SrtpMakeIv(const std::uint8_t salt[kSessionSaltBytes], std::uint32_t ssrc, std::uint64_t index,
                std::uint8_t iv[16]) {
  // The SSRC lands in bytes 4 to 7 and the 48-bit index in bytes 8 to 13. Bytes 14 and 15 start at
  // zero as the block counter, giving 65536 blocks, or 1 MiB, before it would carry into the
  // index.
  std::memcpy(iv, salt, kSessionSaltBytes);
  iv[14] = 0;
  iv[15] = 0;
  for (int i = 0; i < 4; ++i) iv[4 + i] ^= static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<std::uint8_t>(index >> (40 - 8 * i));
}

// Derives a session key as the keystream itself, by encrypting zeros under the master key. The
// label goes in byte 7, just above the six index bytes, which stay plain salt because the
// derivation index is 0. Different labels therefore give unrelated outputs from one master key.
int KdfWithKey(mbedtls_aes_context* masterKey, const std::uint8_t masterSalt[14], std::uint8_t label,
               std::uint8_t* out, std::size_t length) {
  std::uint8_t iv[16] = {};
  std::memcpy(iv, masterSalt, kSessionSaltBytes);
  iv[7] ^= label;
  std::memset(out, 0, length);
  return SrtpAesCmCrypt(masterKey, iv, out, length);
}

// RFC 3711 section 4.2: the tag covers the packet and the roll-over counter.
int SrtpAuthTagRtp(SrtpDirection* d, const std::uint8_t* packet, std::size_t length, std::uint32_t roc,
                   std::uint8_t tag[20]) {
  // The roll-over counter does not travel in the packet, so it is fed to the HMAC as a second
  // piece, in big-endian order.
  std::uint8_t rocBytes[4];
  Write32(rocBytes, roc);
  return HmacSha1KeyCompute(&d->rtpAuth, packet, length, rocBytes, sizeof(rocBytes), tag);
}

// Needs no second piece: the caller has the flag and index word inside `length` already.
int SrtpAuthTagRtcp(SrtpDirection* d, const std::uint8_t* packet, std::size_t length, std::uint8_t tag[20]) {
  return HmacSha1KeyCompute(&d->rtcpAuth, packet, length, nullptr, 0, tag);
}

// Collects the differences of all tag bytes before deciding, so the running time does not tell
// where the first mismatch is.
int ConstTimeDiffer10(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < kSrtpTagBytes; ++i) diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return diff != 0;
}

void SrtpDirectionInit(SrtpDirection* d) {
  // Must come before the init calls, since it overwrites the AES contexts too.
  std::memset(d, 0, sizeof(*d));
  mbedtls_aes_init(&d->rtpKey);
  mbedtls_aes_init(&d->rtcpKey);
}

void SrtpDirectionFree(SrtpDirection* d) {
  mbedtls_aes_free(&d->rtpKey);
  mbedtls_aes_free(&d->rtcpKey);
  HmacSha1KeyFree(&d->rtpAuth);
  HmacSha1KeyFree(&d->rtcpAuth);
  // Runs after the frees, which still need the contents of the contexts.
  SecureZero(d, sizeof(*d));
}

// Splits the master block into key and salt and derives six session values. After the first
// failure the remaining steps are skipped, but the cleanup at the end still runs. A failure can
// leave `d` partly keyed, so the caller must free it.
int SrtpDirectionSetKeys(SrtpDirection* d, const std::uint8_t masterKeySalt[kSrtpMasterKeySaltBytes]) {
  const std::uint8_t* masterSalt = masterKeySalt + kSrtpMasterKeyBytes;
  mbedtls_aes_context master;
  mbedtls_aes_init(&master);
  std::uint8_t rtpKey[kSessionKeyBytes];
  std::uint8_t rtpAuthKey[kSessionAuthKeyBytes];
  std::uint8_t rtcpKey[kSessionKeyBytes];
  std::uint8_t rtcpAuthKey[kSessionAuthKeyBytes];
  int ret = mbedtls_aes_setkey_enc(&master, masterKeySalt, 128) == 0 ? 0 : -1;
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtpEncryption, rtpKey, sizeof(rtpKey));
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtpAuthentication, rtpAuthKey, sizeof(rtpAuthKey));
  // The salts are written straight into `d` because every IV needs them; keys pass through stack
  // buffers that are wiped below.
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtpSalt, d->rtpSalt, sizeof(d->rtpSalt));
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtcpEncryption, rtcpKey, sizeof(rtcpKey));
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtcpAuthentication, rtcpAuthKey, sizeof(rtcpAuthKey));
  if (ret == 0) ret = KdfWithKey(&master, masterSalt, kLabelRtcpSalt, d->rtcpSalt, sizeof(d->rtcpSalt));
  if (ret == 0 && (mbedtls_aes_setkey_enc(&d->rtpKey, rtpKey, 128) != 0 ||
                   mbedtls_aes_setkey_enc(&d->rtcpKey, rtcpKey, 128) != 0))
    ret = -1;
  if (ret == 0) ret = HmacSha1KeyInit(&d->rtpAuth, rtpAuthKey, sizeof(rtpAuthKey));
  if (ret == 0) ret = HmacSha1KeyInit(&d->rtcpAuth, rtcpAuthKey, sizeof(rtcpAuthKey));
  mbedtls_aes_free(&master);
  SecureZero(rtpKey, sizeof(rtpKey));
  SecureZero(rtpAuthKey, sizeof(rtpAuthKey));
  SecureZero(rtcpKey, sizeof(rtcpKey));
  SecureZero(rtcpAuthKey, sizeof(rtcpAuthKey));
  return ret;
}

// The stream's slot, or the first free one zeroed; null when all are taken by other streams.
template <typename Stream>
Stream* FindSlot(Stream (&slots)[kStreamSlots], std::uint32_t ssrc, bool allocate) {
  Stream* free = nullptr;
  // The scan goes on past a free slot, because the SSRC may already own a later one; stopping
  // early would give it a second, empty state.
  for (Stream& s : slots) {
    if (s.used != 0 && s.ssrc == ssrc) return &s;
    if (s.used == 0 && free == nullptr) free = &s;
  }
  if (!allocate || free == nullptr) return nullptr;
  // Nothing marks a slot unused again while the session lives, so a stream keeps its index history
  // until then.
  std::memset(free, 0, sizeof(*free));
  free->used = 1;
  free->ssrc = ssrc;
  return free;
}

SrtpRtpStream* SrtpStreamSlot(SrtpDirection* d, std::uint32_t ssrc) { return FindSlot(d->rtp, ssrc, true); }
SrtcpStream* SrtcpStreamSlot(SrtpDirection* d, std::uint32_t ssrc, bool allocate) {
  return FindSlot(d->rtcp, ssrc, allocate);
}
bool SrtcpHasFreeSlot(const SrtpDirection* d) {
  for (const SrtcpStream& s : d->rtcp)
    if (s.used == 0) return true;
  return false;
}

// RFC 3711 section 3.3.2: refuse what is behind the window or already taken.
bool ReplayRefused(std::int64_t delta, std::uint64_t bitmap) {
  // Besides rejecting old packets, this keeps the shift below within 63. A delta of -63 tests the
  // last bit, while -64 is refused here.
  if (delta < -(kReplayWindow - 1)) return true;
  return delta <= 0 && ((bitmap >> static_cast<unsigned>(-delta)) & 1u) != 0;
}

// Records an accepted index delta from the highest; true when it became the new highest.
bool ReplayAccept(std::int64_t delta, std::uint64_t* bitmap) {
  // An older packet only fills in its bit. From bitmap 1, a delta of 2 gives binary 101, and a
  // following delta of -1 then gives 111. A jump of 64 or more restarts the bitmap at 1, as a
  // shift that wide is undefined.
  if (delta <= 0) {
    *bitmap |= std::uint64_t{1} << static_cast<unsigned>(-delta);
    return false;
  }
  *bitmap = delta >= kReplayWindow ? 1 : ((*bitmap << delta) | 1);
  return true;
}

}  // namespace

// Each lock guards one direction, so sending does not wait for receiving. RTP and RTCP sent on the
// same session share outboundLock.
struct SrtpSession {
  SrtpDirection outbound;
  SrtpDirection inbound;
  std::mutex outboundLock;
  std::mutex inboundLock;
};

bool RtpParseHeader(const std::uint8_t* packet, std::size_t length, std::size_t* headerLength,
                    std::uint16_t* sequence, std::uint32_t* ssrc) {
  if (packet == nullptr || length < kRtpMinHeaderBytes || !IsVersion2(packet[0])) return false;
  // The low four bits count the CSRC entries of 4 bytes each. Two entries give 12 + 8 = 20 bytes,
  // and an extension of 3 words then adds 4 + 12, for a header of 36.
  std::size_t header = kRtpMinHeaderBytes + 4 * static_cast<std::size_t>(packet[0] & 0x0F);
  if (header > length) return false;
  if ((packet[0] & 0x10) != 0) {  // extension: 16-bit profile, 16-bit length in words
    // The extension's own 4 bytes must be present before its length field can be read.
    if (header + 4 > length) return false;
    header += 4 + 4 * static_cast<std::size_t>((packet[header + 2] << 8) | packet[header + 3]);
    if (header > length) return false;
  }
  *headerLength = header;
  *sequence = static_cast<std::uint16_t>((packet[2] << 8) | packet[3]);
  *ssrc = Read32(packet + 8);
  return true;
}

// Picks the roll-over count that puts `sequence` closest to the highest one seen. With highest
// 65535, sequence 0 belongs to roc + 1; with highest 0, sequence 65535 belongs to roc - 1. Returns
// false when that would take the count past either end of its range.
bool SrtpGuessRoc(std::uint32_t roc, std::uint16_t highestSequence, std::uint16_t sequence, std::uint32_t* guess) {
  if (highestSequence >= 32768 && sequence < highestSequence - 32768) {
    if (roc == 0xFFFFFFFFu) return false;
    *guess = roc + 1;
  } else if (highestSequence < 32768 && sequence > highestSequence + 32768) {
    if (roc == 0) return false;
    *guess = roc - 1;
  } else {
    *guess = roc;
  }
  return true;
}

// Derives one value directly from a raw master key, by the same path that session setup uses.
int SrtpKdf(const std::uint8_t masterKey[16], const std::uint8_t masterSalt[14], std::uint8_t label,
            std::uint8_t* out, std::size_t length) {
  if (masterKey == nullptr || masterSalt == nullptr || out == nullptr) return -1;
  mbedtls_aes_context master;
  mbedtls_aes_init(&master);
  int ret = mbedtls_aes_setkey_enc(&master, masterKey, 128) == 0 ? KdfWithKey(&master, masterSalt, label, out, length)
                                                                  : -1;
  mbedtls_aes_free(&master);
  return ret;
}

SrtpSession* SrtpSessionCreate(const RtcSrtpKeys* keys) {
  if (keys == nullptr || keys->localMasterKeySaltLength < static_cast<std::int32_t>(kSrtpMasterKeySaltBytes) ||
      keys->remoteMasterKeySaltLength < static_cast<std::int32_t>(kSrtpMasterKeySaltBytes))
    return nullptr;
  auto* session = new (std::nothrow) SrtpSession();
  if (session == nullptr) return nullptr;
  // Both directions are initialised before either is keyed, so SrtpSessionFree can release both
  // even when the first derivation fails.
  SrtpDirectionInit(&session->outbound);
  SrtpDirectionInit(&session->inbound);
  if (SrtpDirectionSetKeys(&session->outbound, keys->localMasterKeySalt) != 0 ||
      SrtpDirectionSetKeys(&session->inbound, keys->remoteMasterKeySalt) != 0) {
    SrtpSessionFree(session);
    return nullptr;
  }
  return session;
}

// Takes neither lock, so no other call may be using the session or start using it afterwards.
void SrtpSessionFree(SrtpSession* session) {
  if (session == nullptr) return;
  SrtpDirectionFree(&session->outbound);
  SrtpDirectionFree(&session->inbound);
  delete session;
}

// Encrypts the payload, leaves the header in clear and appends the tag, so the buffer needs
// kSrtpTagBytes of room after *length. *length grows only on success.
int SrtpProtectRtp(SrtpSession* session, std::uint8_t* packet, std::size_t* length, std::size_t capacity) {
  // The capacity is checked before the subtraction, which would otherwise wrap for a tiny buffer.
  if (session == nullptr || packet == nullptr || length == nullptr || *length < kRtpMinHeaderBytes ||
      capacity < kSrtpTagBytes || *length > capacity - kSrtpTagBytes)
    return -1;
  std::size_t headerLength = 0;
  std::uint16_t sequence = 0;
  std::uint32_t ssrc = 0;
  if (!RtpParseHeader(packet, *length, &headerLength, &sequence, &ssrc)) return -1;

  std::lock_guard<std::mutex> lock(session->outboundLock);
  SrtpDirection* d = &session->outbound;
  SrtpRtpStream* stream = SrtpStreamSlot(d, ssrc);
  if (stream == nullptr) return -1;
  // A stream's first packet takes roll-over count 0 whatever its sequence number, and has no
  // history to check against.
  std::uint32_t roc = 0;
  std::int64_t delta = 0;
  if (stream->seen != 0) {
    if (!SrtpGuessRoc(stream->roc, stream->highestSequence, sequence, &roc)) return -1;
    std::int64_t index = (static_cast<std::int64_t>(roc) << 16) | sequence;
    std::int64_t highest = (static_cast<std::int64_t>(stream->roc) << 16) | stream->highestSequence;
    // Negative for a packet sent out of order. With roc 0 and highest 65535, sequence 2 guesses
    // roc 1, so delta is 65538 - 65535 = 3.
    delta = index - highest;
    // The same index is never protected twice: the keystream would repeat.
    if (ReplayRefused(delta, stream->replay)) return -1;
  }
  std::uint64_t index = (static_cast<std::uint64_t>(roc) << 16) | sequence;
  std::uint8_t iv[16];
  SrtpMakeIv(d->rtpSalt, ssrc, index, iv);
  if (SrtpAesCmCrypt(&d->rtpKey, iv, packet + headerLength, *length - headerLength) != 0) return -1;
  std::uint8_t tag[20];
  // Computed after encryption, so it covers the clear header and the ciphertext. Only the first
  // kSrtpTagBytes of the 20-byte HMAC are sent.
  if (SrtpAuthTagRtp(d, packet, *length, roc, tag) != 0) return -1;
  std::memcpy(packet + *length, tag, kSrtpTagBytes);
  *length += kSrtpTagBytes;

  if (stream->seen == 0) {
    stream->seen = 1;
    stream->roc = roc;
    stream->highestSequence = sequence;
    // Bit 0 stands for the highest index itself, here the packet just protected.
    stream->replay = 1;
  } else if (ReplayAccept(delta, &stream->replay)) {
    stream->roc = roc;
    stream->highestSequence = sequence;
  }
  return 0;
}

// Appends the flag and index word, then the tag. The first 8 bytes stay in clear so that the
// receiver can read the SSRC before it has an IV.
int SrtpProtectRtcp(SrtpSession* session, std::uint8_t* packet, std::size_t* length, std::size_t capacity) {
  if (session == nullptr || packet == nullptr || length == nullptr || *length < kRtcpHeaderBytes ||
      *length > kSrtcpMaxPlainBytes || capacity < *length + kSrtcpTrailerBytes || !IsVersion2(packet[0]))
    return -1;
  std::uint32_t ssrc = Read32(packet + 4);
  std::lock_guard<std::mutex> lock(session->outboundLock);
  SrtpDirection* d = &session->outbound;
  SrtcpStream* stream = SrtcpStreamSlot(d, ssrc, true);
  // The index is never wrapped to 0, as that would repeat the keystream; after index 0x7FFFFFFF
  // the stream refuses to send.
  if (stream == nullptr || stream->index > kSrtcpMaxIndex) return -1;
  std::uint8_t iv[16];
  SrtpMakeIv(d->rtcpSalt, ssrc, stream->index, iv);
  if (SrtpAesCmCrypt(&d->rtcpKey, iv, packet + kRtcpHeaderBytes, *length - kRtcpHeaderBytes) != 0) return -1;
  // Written before the tag is computed, because the tag must cover it.
  Write32(packet + *length, kSrtcpEncryptedFlag | stream->index);
  std::size_t authenticated = *length + 4;
  std::uint8_t tag[20];
  if (SrtpAuthTagRtcp(d, packet, authenticated, tag) != 0) return -1;
  std::memcpy(packet + authenticated, tag, kSrtpTagBytes);
  ++stream->index;
  *length += kSrtcpTrailerBytes;
  return 0;
}

// Reads the layout from the end: the tag is last, with the flag and index word before it. On
// success *length shrinks to the plain packet.
int SrtpUnprotectRtcp(SrtpSession* session, std::uint8_t* packet, std::size_t* length) {
  if (session == nullptr || packet == nullptr || length == nullptr || *length < kRtcpHeaderBytes + kSrtcpTrailerBytes ||
      !IsVersion2(packet[0]))
    return -1;
  std::uint32_t ssrc = Read32(packet + 4);
  std::size_t authenticated = *length - kSrtpTagBytes;
  std::uint32_t flagAndIndex = Read32(packet + authenticated - 4);
  std::uint32_t index = flagAndIndex & kSrtcpMaxIndex;

  std::lock_guard<std::mutex> lock(session->inboundLock);
  SrtpDirection* d = &session->inbound;
  // Looks up without claiming a slot, so a packet whose tag fails leaves no new stream behind.
  SrtcpStream* stream = SrtcpStreamSlot(d, ssrc, false);
  // A new SSRC with no slot left is refused before any HMAC work.
  if (stream == nullptr && !SrtcpHasFreeSlot(d)) return -1;
  std::int64_t delta = 0;
  if (stream != nullptr && stream->seen != 0) {
    delta = static_cast<std::int64_t>(index) - static_cast<std::int64_t>(stream->index);
    // Only a test: the window is updated further down, once the tag has matched.
    if (ReplayRefused(delta, stream->replay)) return -1;
  }
  std::uint8_t tag[20];
  if (SrtpAuthTagRtcp(d, packet, authenticated, tag) != 0 || ConstTimeDiffer10(tag, packet + authenticated) != 0)
    return -1;
  std::size_t plainEnd = authenticated - 4;
  // With the flag clear, the body is authenticated but not encrypted, so it is left as it is. A
  // packet of just the 8 header bytes has nothing to decrypt.
  if ((flagAndIndex & kSrtcpEncryptedFlag) != 0 && plainEnd > kRtcpHeaderBytes) {
    std::uint8_t iv[16];
    SrtpMakeIv(d->rtcpSalt, ssrc, index, iv);
    if (SrtpAesCmCrypt(&d->rtcpKey, iv, packet + kRtcpHeaderBytes, plainEnd - kRtcpHeaderBytes) != 0) return -1;
  }
  // The tag has matched, so a new SSRC may now take a slot; the lock has been held since the
  // free-slot check, so one is still there.
  if (stream == nullptr) stream = SrtcpStreamSlot(d, ssrc, true);
  if (stream != nullptr) {
    if (stream->seen == 0) {
      stream->seen = 1;
      // The first index accepted may be any value; the replay window starts from it.
      stream->index = index;
      stream->replay = 1;
    } else if (ReplayAccept(delta, &stream->replay)) {
      stream->index = index;
    }
  }
  *length = plainEnd;
  return 0;
}
