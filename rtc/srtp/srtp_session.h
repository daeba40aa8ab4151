// SRTP and SRTCP (RFC 3711) with the one crypto suite AES_CM_128_HMAC_SHA1_80, keyed from the
// DTLS-SRTP master keys (RFC 5764). The host protects its outgoing RTP and RTCP and unprotects
// the browser's RTCP; it never receives RTP. Each direction has its own lock, held for one whole
// protect or unprotect, so the functions may be called from any thread.
#pragma once

#include "rtc/srtp/srtp_keys.h"

#include <cstddef>
#include <cstdint>

struct SrtpSession;

// RFC 3711 section 3.1 and 3.4: the 10-byte tag, plus the 4-byte E flag and SRTCP index.
constexpr std::size_t kSrtpTagBytes = 10;
constexpr std::size_t kSrtcpTrailerBytes = 4 + kSrtpTagBytes;
// RTCP packets the host protects stay at most this long (its sender reports are far shorter).
constexpr std::size_t kSrtcpMaxPlainBytes = 114;

// Null when a key-and-salt length is below 30 or any step fails. Both directions keyed:
// outbound from the local (server-write) half, inbound from the remote (client-write) half.
SrtpSession* SrtpSessionCreate(const RtcSrtpKeys* keys);
// Wipes the keys and frees; null is ignored.
void SrtpSessionFree(SrtpSession* session);

// Encrypts the payload in place and appends the tag: 0 (*length grew by 10) or -1 (bad
// arguments, no room, a bad header, a 17th stream, or an index protected before).
int SrtpProtectRtp(SrtpSession* session, std::uint8_t* packet, std::size_t* length, std::size_t capacity);
// 0 (*length grew by 14) or -1. The packet must be 8 to 114 bytes and capacity must hold 14 more.
int SrtpProtectRtcp(SrtpSession* session, std::uint8_t* packet, std::size_t* length, std::size_t capacity);
// Verifies, checks for replay and decrypts in place: 0 (*length shrank by 14) or -1.
int SrtpUnprotectRtcp(SrtpSession* session, std::uint8_t* packet, std::size_t* length);

// RTP header (RFC 3550 section 5.1) with CSRCs and one extension block: false when it does not
// fit the packet or the version is not 2.
bool RtpParseHeader(const std::uint8_t* packet, std::size_t length, std::size_t* headerLength,
                    std::uint16_t* sequence, std::uint32_t* ssrc);

// RFC 3711 appendix A: the roll-over counter the sequence number belongs to, given the current
// counter and the highest sequence number; false when the counter would leave its range.
bool SrtpGuessRoc(std::uint32_t roc, std::uint16_t highestSequence, std::uint16_t sequence, std::uint32_t* guess);

// RFC 3711 section 4.3.1 with key-derivation rate 0: length bytes of the session key with the
// label, from a 16-byte master key and 14-byte master salt. 0 or -1.
int SrtpKdf(const std::uint8_t masterKey[16], const std::uint8_t masterSalt[14], std::uint8_t label,
            std::uint8_t* out, std::size_t length);
