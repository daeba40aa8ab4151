// The host's answer to an offer read from standard input, written to standard output, as the
// session would make it (DTLS server, one host address). Used by the Chromium harness.
// Exit code 0, or 2 with the parser's or writer's result on standard error.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "rtc/sdp/sdp_offer.h"
#include "tests/rtc/chromium/test_answer.h"

int main(int argc, char** argv) {
  const std::string offer((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto info = std::make_unique<RtcOfferInfo>();
  const int parsed = ParseSdpOffer(offer.c_str(), argc > 1 ? argv[1] : nullptr, info.get());
  if (parsed != 0) {
    std::fprintf(stderr, "ParseSdpOffer: %d\n", parsed);
    return 2;
  }
  static char answer[16384];
  const int written = WriteTestAnswer(info.get(), 50000, answer, sizeof(answer));
  if (written != 0) {
    std::fprintf(stderr, "WriteSdpAnswer: %d\n", written);
    return 2;
  }
  std::fputs(answer, stdout);
  return 0;
}
