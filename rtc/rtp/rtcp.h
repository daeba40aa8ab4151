// RTCP as the host speaks it: sender reports it sends (RFC 3550 section 6.4.1, each alone in
// its packet as reduced-size RTCP allows, RFC 5506), and the parser of the browser's compound
// packets: receiver reports with round-trip time, generic NACK (RFC 4585), PLI, FIR (RFC 5104)
// and transport-wide congestion feedback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtc/rtp/rtp_stream.h"

constexpr int kSenderReportBytes = 28;
constexpr int kMaxNackedSequenceNumbers = 256;
constexpr std::uint32_t kVideoClockRate = 90000;
constexpr std::uint32_t kAudioClockRate = 48000;

struct RtcpFirState {
  std::int32_t seen;
  std::uint8_t lastSequenceNumber;
};

struct RtcpSummary {
  std::int32_t receiverReport;
  std::int32_t pli;
  std::int32_t fir;
  std::int32_t nack;
  std::int32_t transportCc;
  double rttMs;  // 0 = none
  std::uint16_t nacked[kMaxNackedSequenceNumbers];
  std::int32_t nackedCount;
  const std::uint8_t* transportCcPacket;
  std::size_t transportCcLength;
};

// The packet is already decrypted. Never fails: what does not parse is left out of the summary.
void ParseRtcpCompound(const std::uint8_t* packet, std::size_t length, std::uint32_t videoSsrc,
                       std::int64_t unixTimeUs, RtcpFirState* fir, RtcpSummary* out);

// 28 bytes into out.
int BuildSenderReport(const RtpStream* stream, std::uint32_t clockRate, std::int64_t unixTimeUs,
                      std::uint64_t nowMs, std::uint8_t* out);
int BuildVideoSenderReport(const RtpStream* stream, std::int64_t unixTimeUs, std::uint64_t nowMs,
                           std::uint8_t* out);

// NTP time (RFC 5905) of a Unix time: seconds since 1900 and the 32-bit fraction.
void UnixToNtp(std::int64_t unixTimeUs, std::uint32_t* seconds, std::uint32_t* fraction);
