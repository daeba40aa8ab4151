/*
 * Reads incoming RTCP compounds into one RtcpSummary and writes outgoing sender reports.
 * ParseRtcpCompound clears the summary, walks the packets by their length fields and passes each
 * known type to its parser, so findings of several packets add up in the same summary. Round-trip
 * time closes the loop between both halves: the report carries the NTP time from UnixToNtp, the
 * receiver echoes its middle 32 bits, and ParseReceiverReport compares them with the same clock.
 * Both directions therefore need the same Unix time source.
 */
#include "rtc/rtp/rtcp.h"

#include <cstring>

#include "rtc/byte_order.h"

namespace {

constexpr std::uint8_t kSenderReport = 200;
constexpr std::uint8_t kReceiverReport = 201;
constexpr std::uint8_t kTransportFeedback = 205;
constexpr std::uint8_t kPayloadFeedback = 206;
constexpr std::uint8_t kFmtGenericNack = 1;
constexpr std::uint8_t kFmtTransportCc = 15;
constexpr std::uint8_t kFmtPli = 1;
constexpr std::uint8_t kFmtFir = 4;
constexpr std::uint32_t kNtpUnixOffsetSeconds = 2208988800u;
constexpr int kReportBlockBytes = 24;

void ParseReceiverReport(const std::uint8_t* p, std::size_t length, std::uint32_t videoSsrc,
                         std::int64_t unixTimeUs, RtcpSummary* out) {
  out->receiverReport = 1;
  std::uint32_t seconds, fraction;
  UnixToNtp(unixTimeUs, &seconds, &fraction);
  // The compact form keeps the low 16 bits of the seconds and the high 16 bits of the fraction,
  // the same cut the receiver echoes as LSR.
  std::uint32_t nowCompact = (seconds << 16) | (fraction >> 16);
  int blocks = p[0] & 0x1F;
  for (int i = 0; i < blocks; ++i) {
    std::size_t at = 8 + static_cast<std::size_t>(i) * kReportBlockBytes;
    if (at + kReportBlockBytes > length) break;
    const std::uint8_t* block = p + at;
    std::uint32_t lsr = ReadBe32(block + 16);
    std::uint32_t dlsr = ReadBe32(block + 20);
    // An LSR of 0 means the receiver has had no sender report yet, so there is nothing to measure
    // from.
    if (ReadBe32(block) != videoSsrc || lsr == 0) continue;
    // RFC 3550 section 6.4.1: RTT = now - LSR - DLSR, in 1/65536 s of the compact NTP format.
    std::uint32_t rtt = nowCompact - lsr - dlsr;
    // The subtraction wraps modulo 2^32, so a result in the upper half means a negative time and
    // is dropped. For example, now 0x00050000, LSR 0x00030000 and DLSR 0x00018000 leave 0x8000,
    // which is 500 ms.
    if (rtt < 0x80000000u) out->rttMs = static_cast<double>(rtt) * 1000.0 / 65536.0;
  }
}

void ParseNack(const std::uint8_t* p, std::size_t length, RtcpSummary* out) {
  out->nack = 1;
  // RFC 4585 section 6.2.1: each FCI names a PID and a bitmask of the 16 following losses.
  for (std::size_t at = 12; at + 4 <= length; at += 4) {
    std::uint16_t pid = ReadBe16(p + at);
    std::uint16_t blp = ReadBe16(p + at + 2);
    // Numbers past the array's 256 entries are dropped. PID 100 with bitmask 0x0005 yields 100,
    // 101 and 103; the cast below lets 65535 be followed by 0.
    if (out->nackedCount < kMaxNackedSequenceNumbers) out->nacked[out->nackedCount++] = pid;
    for (int bit = 0; bit < 16; ++bit) {
      if ((blp >> bit) & 1 && out->nackedCount < kMaxNackedSequenceNumbers) {
        out->nacked[out->nackedCount++] = static_cast<std::uint16_t>(pid + bit + 1);
      }
    }
  }
}

void ParseFir(const std::uint8_t* p, std::size_t length, std::uint32_t videoSsrc, RtcpFirState* fir,
              RtcpSummary* out) {
  // RFC 5104 section 4.3.1: a repeated command sequence number is a retransmission of the same
  // request, not a new one.
  for (std::size_t at = 12; at + 8 <= length; at += 8) {
    if (ReadBe32(p + at) != videoSsrc) continue;
    std::uint8_t seq = p[at + 4];
    // fir outlives the call and must be kept by the caller between packets, or each retransmission
    // would count as a new request. The seen flag lets a first request with number 0 through.
    if (!fir->seen || seq != fir->lastSequenceNumber) {
      out->fir = 1;
      fir->seen = 1;
      fir->lastSequenceNumber = seq;
    }
  }
}

}  // namespace

void UnixToNtp(std::int64_t unixTimeUs, std::uint32_t* seconds, std::uint32_t* fraction) {
  std::int64_t wholeSeconds = unixTimeUs / 1000000;
  // The remainder is below 1000000, so shifting it by 32 bits fits in 64. Half a second, 500000,
  // becomes 0x80000000.
  std::int64_t micros = unixTimeUs % 1000000;
  *seconds = static_cast<std::uint32_t>(wholeSeconds + kNtpUnixOffsetSeconds);
  *fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(micros) << 32) / 1000000);
}

void ParseRtcpCompound(const std::uint8_t* packet, std::size_t length, std::uint32_t videoSsrc,
                       std::int64_t unixTimeUs, RtcpFirState* fir, RtcpSummary* out) {
  std::memset(out, 0, sizeof(*out));
  if (!packet || length <= 7) return;
  for (std::size_t pos = 0; length - pos >= 8;) {
    const std::uint8_t* p = packet + pos;
    if (p[0] < 0x80 || p[0] > 0xBF) return;  // version 2 only
    std::uint16_t words = ReadBe16(p + 2);
    // The length field counts 32-bit words minus one: 7 means 32 bytes, a receiver report with one
    // block. A size beyond the remaining bytes ends the parse but keeps what was already found.
    std::size_t size = 4 * (static_cast<std::size_t>(words) + 1);
    if (size > length - pos) return;
    std::uint8_t type = p[1];
    std::uint8_t fmt = p[0] & 0x1F;
    if (type == kReceiverReport && words > 0) {
      ParseReceiverReport(p, size, videoSsrc, unixTimeUs, out);
    } else if (type == kTransportFeedback && words > 1) {
      // The word counts guarantee the bytes read: more than 1 covers the media SSRC at offset 8,
      // more than 2 one NACK entry, more than 3 one 8-byte FIR entry.
      if (fmt == kFmtGenericNack && words > 2 && ReadBe32(p + 8) == videoSsrc) ParseNack(p, size, out);
      if (fmt == kFmtTransportCc && words > 3) {
        out->transportCc = 1;
        // Points into the caller's packet, so it is valid only as long as that buffer is. A later
        // feedback packet in the compound replaces it.
        out->transportCcPacket = p;
        out->transportCcLength = size;
      }
    } else if (type == kPayloadFeedback && words > 1) {
      if (fmt == kFmtPli && ReadBe32(p + 8) == videoSsrc) out->pli = 1;
      // No check of the SSRC at offset 8 here: a FIR names its target in each entry, which
      // ParseFir compares.
      if (fmt == kFmtFir && words > 3) ParseFir(p, size, videoSsrc, fir, out);
    }
    pos += size;
  }
}

int BuildSenderReport(const RtpStream* stream, std::uint32_t clockRate, std::int64_t unixTimeUs,
                      std::uint64_t nowMs, std::uint8_t* out) {
  std::uint32_t seconds, fraction;
  UnixToNtp(unixTimeUs, &seconds, &fraction);
  // The RTP time of "now": the last frame's timestamp advanced by the time since that frame.
  std::uint32_t rtpTimestamp = stream->lastRtpTimestamp;
  // Before the first frame lastFrameMs is 0 and the timestamp goes out unadvanced. At 90000 Hz, 33
  // ms after a frame adds 2970; the product is formed in 64 bits so that it does not overflow.
  if (stream->lastFrameMs && stream->lastFrameMs < nowMs) {
    rtpTimestamp += static_cast<std::uint32_t>(static_cast<std::uint64_t>(clockRate) * (nowMs - stream->lastFrameMs) / 1000);
  }
  out[0] = 0x80;
  out[1] = kSenderReport;
  // 28 bytes are 7 words, and the field holds one less.
  WriteBe16(out + 2, 6);
  WriteBe32(out + 4, stream->ssrc);
  WriteBe32(out + 8, seconds);
  WriteBe32(out + 12, fraction);
  WriteBe32(out + 16, rtpTimestamp);
  WriteBe32(out + 20, stream->packetsSent);
  WriteBe32(out + 24, stream->octetsSent);
  return kSenderReportBytes;
}

int BuildVideoSenderReport(const RtpStream* stream, std::int64_t unixTimeUs, std::uint64_t nowMs,
                           std::uint8_t* out) {
  return BuildSenderReport(stream, kVideoClockRate, unixTimeUs, nowMs, out);
}
