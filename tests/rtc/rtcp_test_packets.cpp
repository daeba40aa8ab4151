#include "tests/rtc/rtcp_test_packets.h"

namespace {

RtcpBytes Header(std::uint8_t first, std::uint8_t type, std::size_t words, std::uint32_t sender) {
  RtcpBytes b = {first, type};
  PushBe16(&b, static_cast<std::uint16_t>(words));
  PushBe32(&b, sender);
  return b;
}

}  // namespace

void PushBe16(RtcpBytes* out, std::uint16_t value) {
  out->push_back(static_cast<std::uint8_t>(value >> 8));
  out->push_back(static_cast<std::uint8_t>(value));
}

void PushBe32(RtcpBytes* out, std::uint32_t value) {
  PushBe16(out, static_cast<std::uint16_t>(value >> 16));
  PushBe16(out, static_cast<std::uint16_t>(value));
}

RtcpBytes RtcpReceiverReport(std::uint32_t sender, const std::vector<RtcpReportBlock>& blocks) {
  RtcpBytes b = Header(static_cast<std::uint8_t>(0x80 | blocks.size()), 201, 1 + 6 * blocks.size(), sender);
  for (const auto& block : blocks) {
    PushBe32(&b, block.ssrc);
    PushBe32(&b, 0);    // fraction and cumulative lost
    PushBe32(&b, 100);  // highest sequence number
    PushBe32(&b, 0);    // jitter
    PushBe32(&b, block.lsr);
    PushBe32(&b, block.dlsr);
  }
  return b;
}

RtcpBytes RtcpNack(std::uint32_t sender, std::uint32_t media,
                   const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
  RtcpBytes b = Header(0x81, 205, 2 + entries.size(), sender);
  PushBe32(&b, media);
  for (auto [pid, blp] : entries) PushBe16(&b, pid), PushBe16(&b, blp);
  return b;
}

RtcpBytes RtcpPli(std::uint32_t sender, std::uint32_t media) {
  RtcpBytes b = Header(0x81, 206, 2, sender);
  PushBe32(&b, media);
  return b;
}

RtcpBytes RtcpFir(std::uint32_t sender, std::uint32_t target, std::uint8_t sequenceNumber) {
  RtcpBytes b = Header(0x84, 206, 4, sender);
  PushBe32(&b, 0);
  PushBe32(&b, target);
  b.insert(b.end(), {sequenceNumber, 0, 0, 0});
  return b;
}

RtcpBytes RtcpConcat(std::initializer_list<RtcpBytes> parts) {
  RtcpBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
