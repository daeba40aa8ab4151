// The answer both Chromium tools give: the host as the session would write it (DTLS server,
// fixed test credentials and fingerprint, one loopback host address).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/sdp/sdp_answer.h"

inline constexpr char kTestLocalUfrag[] = "Hst8Ufrg";
inline constexpr char kTestLocalPwd[] = "HostPassword0123456789ab";

inline int WriteTestAnswer(const RtcOfferInfo* offer, std::uint16_t localPort, char* answer, std::size_t capacity) {
  static const char* const kAddresses[] = {"127.0.0.1"};
  RtcAnswerParams params{};
  params.offer = offer;
  params.localUfrag = kTestLocalUfrag;
  params.localPwd = kTestLocalPwd;
  params.localFingerprint =
      "3A:96:6B:D9:27:12:0F:5E:0E:A4:6C:53:66:2D:70:6F:A1:0B:99:F2:43:8C:18:2A:4E:91:5C:07:DE:31:B4:60";
  params.isServer = 1;
  params.videoSsrc = 0x11223344;
  params.rtxSsrc = 0x55667788;
  params.audioSsrc = 0x0A0B0C0D;
  params.audioOn = 1;
  params.dataOn = 1;
  params.version = 2;
  params.localPort = localPort;
  params.hostAddresses = kAddresses;
  params.hostAddressCount = 1;
  return WriteSdpAnswer(&params, answer, capacity);
}
