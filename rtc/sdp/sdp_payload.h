// The offer parser's working record of each video payload type, and the codec scores that choose
// the payload the host sends.
#pragma once

#include <cstdint>

inline constexpr int kSdpPayloadTypeCount = 128;  // RTP payload types are 7 bits.

struct SdpPayloadInfo {
  std::int32_t isH264, isH265, isRtx;
  std::int32_t payloadType;
  std::int32_t apt;  // -1 until an fmtp gives it.
  std::int32_t packetizationMode;
  std::int32_t profileId, levelId, maxRecvLevelId;
  char profileLevelId[16];  // Lower case.
  char fmtp[128];
  std::int32_t nack, pli, fir, transportCc;
};

// Reads the parameters of one a=fmtp value (the text after the payload type and its space).
void ParseFmtpLine(const char* parameters, SdpPayloadInfo* payload);
// Reads one a=rtcp-fb value (the text after the payload type or "*").
void ParseRtcpFbLine(const char* feedback, SdpPayloadInfo* payload);

// 1000 plus the profile's weight plus level_idc; 0 for a profile-level-id that is not
// hexadecimal, so that a well-formed payload always wins over it.
int ScoreH264Payload(const SdpPayloadInfo& payload);
// The profile's weight plus max-recv-level-id, else level-id.
int ScoreH265Payload(const SdpPayloadInfo& payload);

// Highest-scoring candidate of each codec (equal scores keep the lower payload type); -1 when the
// codec has none. H.264 payloads need packetization-mode 1 (RFC 6184 non-interleaved mode).
int BestH264Payload(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount]);
int BestH265Payload(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount]);
// Lowest RTX payload type whose apt is `payloadType`; 0 when none.
int RtxPayloadFor(const SdpPayloadInfo (&payloads)[kSdpPayloadTypeCount], int payloadType);

