// The host's SDP answer, printed from fixed templates into the caller's buffer: sendonly video
// (with RTX when offered), sendonly Opus when wanted, the SCTP data channel, every other m-line
// rejected. The host is the DTLS server and offers host candidates only.
// Pure: no allocation, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/sdp/sdp_offer.h"

struct RtcAnswerParams {
  const RtcOfferInfo* offer;
  const char* localUfrag;
  const char* localPwd;
  const char* localFingerprint;  // "AB:CD:..." of the host's certificate.
  std::int32_t isServer;         // 1: a=setup:passive (DTLS server).
  std::uint32_t videoSsrc, rtxSsrc, audioSsrc;
  std::int32_t audioOn, dataOn;
  std::int32_t version;  // The o= session version; at least 2 is written.
  std::uint16_t localPort;  // 0 is written as 9 (the discard port, as JSEP writes it).
  const char* const* hostAddresses;
  std::size_t hostAddressCount;
};

// The answer as one zero-terminated text. 0 when it fits; -1 for a missing argument, a capacity
// below 256, no host address, or an answer that does not fit (the buffer is then undefined).
int WriteSdpAnswer(const RtcAnswerParams* params, char* buffer, std::size_t capacity);

inline constexpr std::size_t kHevcFmtpCapacity = 144;
// The offer's H.265 fmtp as the host answers it: parameters trimmed and rejoined with ";",
// empty ones dropped, sprop-max-don-diff set to 0 (the host sends no interleaved NAL units,
// RFC 7798 section 7.1), at most 143 characters. Returns the length, -1 for null arguments.
int RewriteHevcFmtp(const char* fmtp, char (&out)[kHevcFmtpCapacity]);

