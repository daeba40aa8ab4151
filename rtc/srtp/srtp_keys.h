// The SRTP master keys that the DTLS handshake exports (RFC 5764 section 4.2), handed to SRTP.
#pragma once

#include <cstdint>

// The one profile offered: SRTP_AES128_CM_HMAC_SHA1_80.
constexpr std::int32_t kSrtpProfileAes128CmSha1_80 = 1;
// 16-byte master key followed by the 14-byte master salt.
constexpr int kSrtpMasterKeyBytes = 16;
constexpr int kSrtpMasterSaltBytes = 14;
constexpr int kSrtpMasterKeySaltBytes = kSrtpMasterKeyBytes + kSrtpMasterSaltBytes;

struct RtcSrtpKeys {
  std::int32_t profile;
  // For the host (the DTLS server) local is the server-write half, remote the client-write half.
  std::uint8_t localMasterKeySalt[kSrtpMasterKeySaltBytes];
  std::int32_t localMasterKeySaltLength;
  std::uint8_t remoteMasterKeySalt[kSrtpMasterKeySaltBytes];
  std::int32_t remoteMasterKeySaltLength;
};
