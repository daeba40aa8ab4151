// Offers of any shape must parse without reading out of bounds, and every parsed offer must
// answer within the writer's bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtc/sdp/sdp_answer.h"
#include "rtc/sdp/sdp_offer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static RtcOfferInfo info;
  const char* preferred = size > 0 && (data[0] & 1) ? "HEVC" : nullptr;
  if (ParseSdpOffer(text.c_str(), preferred, &info) != 0) return 0;
  const char* addresses[] = {"192.168.1.20", "fd7a:115c:a1e0::5"};
  RtcAnswerParams params{};
  params.offer = &info;
  params.localUfrag = "LoCaLuFr";
  params.localPwd = "abcdefghijklmnopqrstuvwx";
  params.localFingerprint = "00:11";
  params.isServer = 1;
  params.videoSsrc = 1;
  params.rtxSsrc = 2;
  params.audioSsrc = 3;
  params.audioOn = 1;
  params.dataOn = 1;
  params.version = 2;
  params.localPort = 5000;
  params.hostAddresses = addresses;
  params.hostAddressCount = 2;
  static char answer[8192];
  WriteSdpAnswer(&params, answer, sizeof(answer));
  WriteSdpAnswer(&params, answer, 300);
  return 0;
}
