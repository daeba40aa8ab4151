// RTCP packets as the browser writes them, built by hand for the tests (RFC 3550, 4585, 5104).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

using RtcpBytes = std::vector<std::uint8_t>;

void PushBe16(RtcpBytes* out, std::uint16_t value);
void PushBe32(RtcpBytes* out, std::uint32_t value);

struct RtcpReportBlock {
  std::uint32_t ssrc;
  std::uint32_t lsr;
  std::uint32_t dlsr;
};

RtcpBytes RtcpReceiverReport(std::uint32_t sender, const std::vector<RtcpReportBlock>& blocks);
// Generic NACK with (PID, BLP) entries.
RtcpBytes RtcpNack(std::uint32_t sender, std::uint32_t media,
                   const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries);
RtcpBytes RtcpPli(std::uint32_t sender, std::uint32_t media);
RtcpBytes RtcpFir(std::uint32_t sender, std::uint32_t target, std::uint8_t sequenceNumber);
RtcpBytes RtcpConcat(std::initializer_list<RtcpBytes> parts);
