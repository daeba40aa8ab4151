// The browser's SDP offer (RFC 8866 syntax, JSEP conventions with BUNDLE and rtcp-mux) read into
// one fixed-size record, with the video payload the host will send already chosen.
// Pure: no allocation, no locks; callable from any thread.
#pragma once

#include <cstdint>

// The two RTP header extensions the host uses, exactly as published.
inline constexpr const char kPlayoutDelayExtensionUri[] =
    "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";
inline constexpr const char kTransportCcExtensionUri[] =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

inline constexpr int kSdpMaxMediaLines = 8;
inline constexpr int kSdpMaxBundleMids = 8;
inline constexpr int kSdpMaxCandidates = 16;
// RFC 8839 section 5.4 bounds ice-ufrag and ice-pwd at 256 characters.
inline constexpr int kSdpMaxIceCredential = 256;
// The SCTP message size the host accepts and announces (a=max-message-size, RFC 8841).
inline constexpr int kSdpMaxMessageSize = 262144;

enum SdpDirection : std::int32_t {
  kSdpSendRecv = 0,
  kSdpRecvOnly = 1,
  kSdpSendOnly = 2,
  kSdpInactive = 3,
};

enum SdpSetupRole : std::int32_t {
  kSdpSetupActpass = 0,
  kSdpSetupActive = 1,
  kSdpSetupPassive = 2,
};

enum SdpVideoCodec : std::int32_t {
  kSdpCodecH264 = 0,
  kSdpCodecH265 = 1,
};

struct SdpMediaLine {
  char media[16];
  std::uint16_t port;  // Above 65535 is stored as 65535.
  char proto[32];
  char format[32];  // The first format token.
  char mid[32];
  std::int32_t bundleOnly;
  std::int32_t direction;  // SdpDirection; defaults to the session-level direction.
};

struct SdpCandidate {
  char address[64];  // A literal IPv4 or IPv6 address.
  std::uint16_t port;
};

struct RtcOfferInfo {
  char iceUfrag[kSdpMaxIceCredential + 1];
  char icePwd[kSdpMaxIceCredential + 1];
  char fingerprint[128];  // SHA-256 fingerprint, upper case.
  std::int32_t setupRole;  // SdpSetupRole.
  std::int32_t hasVideo;
  char videoMid[32];
  std::int32_t codec;  // SdpVideoCodec.
  std::uint8_t videoPayloadType;
  std::uint8_t h264PayloadType;  // 0 unless H.264 was chosen.
  std::uint8_t rtxPayloadType;   // 0 = none.
  char profileLevelId[16];       // H.264 only, lower case.
  std::int32_t packetizationMode;
  char videoFmtp[128];
  std::int32_t rtcpMux;
  std::int32_t nack, pli, fir, transportCc;
  std::uint8_t playoutDelayId, transportCcId;  // 1..14, 0 = not offered.
  std::int32_t hasAudio;
  char audioMid[32];
  std::int32_t audioPayloadType;  // 0 = none.
  std::int32_t audioStereo;
  char audioFmtp[128];
  std::int32_t hasData;
  char dataMid[32];
  std::int32_t sctpPort;
  std::int32_t maxMessageSize;
  std::int32_t videoIndex, audioIndex, dataIndex;  // m-line index, -1 when absent.
  std::int32_t mediaLineCount;
  SdpMediaLine mediaLines[kSdpMaxMediaLines];
  char bundleMids[kSdpMaxBundleMids][32];
  std::int32_t bundleMidCount;
  SdpCandidate candidates[kSdpMaxCandidates];
  std::int32_t candidateCount;
};

// Parses `offer` (zero-terminated) into *info, which it zeroes first. `preferredCodec` ("H265",
// "HEVC", "H264" or null) picks H.265 when both codecs are offered.
// 0 success; -1 null text or record; -2 the offer is unusable (no usable video m-line, missing
// or bad ICE credentials, no SHA-256 fingerprint, or no video payload the host can send).
int ParseSdpOffer(const char* offer, const char* preferredCodec, RtcOfferInfo* info);

// Whether `mid` is one of the offer's a=group:BUNDLE members (an empty mid never is).
bool IsMidInBundle(const RtcOfferInfo& info, const char* mid);

