// The browser's RTCP as an attacker may write it: the compound parser and the transport-wide
// feedback parser of the estimator must take anything without reading past the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "rtc/bwe/bandwidth_estimator.h"
#include "rtc/rtp/rtcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<BandwidthEstimator> bwe = [] {
    auto e = std::make_unique<BandwidthEstimator>();
    BweInit(e.get(), 0, 0);
    for (int seq = 0; seq < 4096; ++seq) BweOnPacketSent(e.get(), static_cast<std::uint16_t>(seq), seq * 1000, 1200, 0);
    return e;
  }();
  static std::int64_t nowUs = 5000000;
  // An exact-size copy so that any read past the end is caught.
  std::vector<std::uint8_t> packet(data, data + size);
  RtcpFirState fir{};
  RtcpSummary summary;
  ParseRtcpCompound(packet.data(), packet.size(), 0x01020304, 1700000000LL * 1000000, &fir, &summary);
  if (summary.transportCc) {
    std::uint32_t target;
    BweOnTransportFeedback(bwe.get(), summary.transportCcPacket, static_cast<std::uint32_t>(summary.transportCcLength),
                           nowUs += 10000, &target);
  }
  std::uint32_t target;
  BweOnTransportFeedback(bwe.get(), packet.data(), static_cast<std::uint32_t>(packet.size()), nowUs += 10000, &target);
  if (bwe->targetBps < bwe->minBps || bwe->targetBps > bwe->maxBps) __builtin_trap();
  return 0;
}
