// The host's answer to an offer read from standard input, written to standard output, as the
// session would make it (DTLS server, one host address). Used by the Chromium harness.
// Exit code 0, or 2 with the parser's or writer's result on standard error.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "rtc/sdp_answer.h"
#include "rtc/sdp_offer.h"

int main(int argc, char** argv) {
  const std::string offer((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto info = std::make_unique<RtcOfferInfo>();
  const int parsed = ParseSdpOffer(offer.c_str(), argc > 1 ? argv[1] : nullptr, info.get());
  if (parsed != 0) {
    std::fprintf(stderr, "ParseSdpOffer: %d\n", parsed);
    return 2;
  }
  const char* addresses[] = {"127.0.0.1"};
  RtcAnswerParams params{};
  params.offer = info.get();
  params.localUfrag = "Hst8Ufrg";
  params.localPwd = "HostPassword0123456789ab";
  params.localFingerprint =
      "3A:96:6B:D9:27:12:0F:5E:0E:A4:6C:53:66:2D:70:6F:A1:0B:99:F2:43:8C:18:2A:4E:91:5C:07:DE:31:B4:60";
  params.isServer = 1;
  params.videoSsrc = 0x11223344;
  params.rtxSsrc = 0x55667788;
  params.audioSsrc = 0x0A0B0C0D;
  params.audioOn = 1;
  params.dataOn = 1;
  params.version = 2;
  params.localPort = 50000;
  params.hostAddresses = addresses;
  params.hostAddressCount = 1;
  static char answer[16384];
  const int written = WriteSdpAnswer(&params, answer, sizeof(answer));
  if (written != 0) {
    std::fprintf(stderr, "WriteSdpAnswer: %d\n", written);
    return 2;
  }
  std::fputs(answer, stdout);
  return 0;
}
