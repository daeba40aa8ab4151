// RTCP compounds built by hand: receiver reports with RTT, NACK, PLI, FIR and transport-wide
// feedback; sender reports and RTX packets as we build them.
#include "rtc/rtp/rtcp.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtc/byte_order.h"
#include "rtc/rtp/rtx_history.h"
#include "tests/rtc/rtcp_test_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kVideo = 0xCAFEBABE;
constexpr std::int64_t kUnixUs = 1700000000LL * 1000000 + 250000;  // a quarter second past

constexpr std::uint32_t kBrowser = 0x1234;

// Keeps the middle 32 bits of an NTP time: the low 16 bits of the seconds and the high 16 bits of
// the fraction. One unit is 1/65536 s, the form in which a report block carries LSR and DLSR. For
// kUnixUs the quarter second gives a low half of 0x4000.
std::uint32_t CompactNtp(std::int64_t unixUs) {
  std::uint32_t s, f;
  UnixToNtp(unixUs, &s, &f);
  return (s << 16) | (f >> 16);
}

Bytes ReceiverReport(const std::vector<RtcpReportBlock>& blocks) { return RtcpReceiverReport(kBrowser, blocks); }
Bytes Nack(std::uint32_t media, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& fci) {
  return RtcpNack(kBrowser, media, fci);
}
Bytes Pli(std::uint32_t media) { return RtcpPli(kBrowser, media); }
Bytes Fir(std::uint32_t target, std::uint8_t seq) { return RtcpFir(kBrowser, target, seq); }

// Runs the parser as the sender of kVideo at time kUnixUs. Without a FIR state from the caller,
// the static one is cleared first, so one call's FIR number can't hide the next call's request.
// The summary may point into b, so b must outlive a use of transportCcPacket.
RtcpSummary Parse(const Bytes& b, RtcpFirState* fir = nullptr) {
  static RtcpFirState scratch;
  if (!fir) scratch = {}, fir = &scratch;
  RtcpSummary s;
  ParseRtcpCompound(b.data(), b.size(), kVideo, kUnixUs, fir, &s);
  return s;
}

}  // namespace

TEST(RtcpParse, ReceiverReportRoundTrip) {
  // The report was sent back 30 ms after our SR reached the browser, and our SR left 80 ms ago.
  std::uint32_t lsr = CompactNtp(kUnixUs - 80000);
  // 30 ms is 1966 units of 1/65536 s, rounded down. The expected RTT is the 80 ms since the SR
  // left minus these 30 ms, so 50; the rounding costs far less than the 0.1 ms tolerance.
  std::uint32_t dlsr = 30 * 65536 / 1000;
  // The rows with an RTT of 0 still count as a report. They have no usable time: a block about
  // another stream, an LSR of 0 (no SR received yet), an LSR ten seconds ahead that would make the
  // RTT negative, or no block.
  struct Case {
    const char* name;
    Bytes packet;
    int report;
    double rtt;
  } cases[] = {
      {"video block", ReceiverReport({{kVideo, lsr, dlsr}}), 1, 50},
      {"other ssrc", ReceiverReport({{0x99, lsr, dlsr}}), 1, 0},
      {"lsr 0", ReceiverReport({{kVideo, 0, dlsr}}), 1, 0},
      {"future lsr", ReceiverReport({{kVideo, lsr + 65536 * 10, dlsr}}), 1, 0},
      {"no blocks", ReceiverReport({}), 1, 0},
      {"second block", ReceiverReport({{0x99, 1, 1}, {kVideo, lsr, dlsr}}), 1, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtcpSummary s = Parse(c.packet);
    EXPECT_EQ(s.receiverReport, c.report);
    EXPECT_NEAR(s.rttMs, c.rtt, 0.1);
  }
}

TEST(RtcpParse, NackListsPidAndBitmask) {
  // Bit n of the mask stands for PID + n + 1. So 0x8001 after 100 adds 101 and 116, and 0x0002
  // after 65535 adds 65537, which wraps to 1 in 16 bits.
  RtcpSummary s = Parse(Nack(kVideo, {{100, 0x8001}, {65535, 0x0002}}));
  EXPECT_EQ(s.nack, 1);
  std::vector<std::uint16_t> got(s.nacked, s.nacked + s.nackedCount);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{100, 101, 116, 65535, 1}));
  EXPECT_EQ(Parse(Nack(0x99, {{1, 0}})).nack, 0);
  // At most 256 numbers however many entries follow.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> many;
  // A full mask makes an entry worth 17 numbers, so 20 entries ask for 340. Fifteen entries fill
  // 255 places and the cap falls just after the PID of the sixteenth.
  for (int i = 0; i < 20; ++i) many.push_back({static_cast<std::uint16_t>(i * 17), 0xFFFF});
  RtcpSummary capped = Parse(Nack(kVideo, many));
  EXPECT_EQ(capped.nackedCount, 256);
  EXPECT_EQ(capped.nacked[255], 15 * 17);  // the 16th entry's PID
}

TEST(RtcpParse, PliFirAndFeedback) {
  EXPECT_EQ(Parse(Pli(kVideo)).pli, 1);
  EXPECT_EQ(Parse(Pli(0x99)).pli, 0);

  // One state serves the four calls below, since a repeat is recognised by comparing with the
  // number kept from the call before.
  RtcpFirState fir{};
  EXPECT_EQ(Parse(Fir(kVideo, 7), &fir).fir, 1);
  EXPECT_EQ(Parse(Fir(kVideo, 7), &fir).fir, 0);  // the same request again
  EXPECT_EQ(Parse(Fir(kVideo, 8), &fir).fir, 1);
  EXPECT_EQ(Parse(Fir(0x99, 9), &fir).fir, 0);

  // 0x8F is version 2 with format 15, and a length field of 5 means (5 + 1) * 4 = 24 bytes. The
  // body can stay zero because the parser just locates this packet and doesn't decode it.
  Bytes twcc = {0x8F, 205, 0, 5};
  twcc.resize(24, 0);
  Bytes compound = RtcpConcat({ReceiverReport({}), twcc, Pli(kVideo)});
  RtcpSummary s = Parse(compound);
  EXPECT_EQ(s.receiverReport, 1);
  EXPECT_EQ(s.pli, 1);
  ASSERT_EQ(s.transportCc, 1);
  // The summary points into the compound itself, past the 8 bytes of a receiver report without
  // blocks.
  EXPECT_EQ(s.transportCcPacket, compound.data() + 8);
  EXPECT_EQ(s.transportCcLength, 24u);
}

TEST(RtcpParse, WalkStopsOnBadPackets) {
  // A bad header ends the walk, so the PLI behind the version 3 packet is never reached. The third
  // row claims 40 bytes but has 12, and the last claims 8 but has 7.
  struct Case {
    const char* name;
    Bytes packet;
  } cases[] = {
      {"version 3", RtcpConcat({{0xC0, 201, 0, 1, 0, 0, 0, 0}, Pli(kVideo)})},
      {"version 1 after a good one", RtcpConcat({ReceiverReport({}), {0x40, 206, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}})},
      {"length past the end", Bytes{0x81, 206, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"seven bytes", {0x81, 206, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtcpSummary s = Parse(c.packet);
    EXPECT_EQ(s.pli, 0);
    EXPECT_EQ(s.nack, 0);
  }
  EXPECT_EQ(Parse(RtcpConcat({ReceiverReport({}), Pli(kVideo), {0x80, 0, 0}})).pli, 1);  // short tail ignored
}

TEST(SenderReport, FieldsAndExtrapolatedTimestamp) {
  RtpStream stream;
  RtpStreamInit(&stream, 0x0A0B0C0D, 96, 1180);
  stream.packetsSent = 321;
  stream.octetsSent = 654321;
  stream.lastRtpTimestamp = 90000;
  stream.lastFrameMs = 5000;
  std::uint8_t out[kSenderReportBytes];
  // The report is made 100 ms after the last frame. At 90 ticks per ms the RTP timestamp moves on
  // by 9000, so it names the same instant as the NTP time.
  ASSERT_EQ(BuildVideoSenderReport(&stream, kUnixUs, 5100, out), 28);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 200);
  // The length field counts 32-bit words less one: 28 / 4 - 1 = 6.
  EXPECT_EQ(ReadBe16(out + 2), 6);
  EXPECT_EQ(ReadBe32(out + 4), 0x0A0B0C0Du);
  // 2208988800 is the number of seconds from 1900, where NTP starts, to 1970.
  EXPECT_EQ(ReadBe32(out + 8), 1700000000u + 2208988800u);
  EXPECT_EQ(ReadBe32(out + 12), 1u << 30);  // a quarter second
  EXPECT_EQ(ReadBe32(out + 16), 90000u + 9000);
  EXPECT_EQ(ReadBe32(out + 20), 321u);
  EXPECT_EQ(ReadBe32(out + 24), 654321u);
  // Audio at 48 kHz; a last frame time in the future is not extrapolated.
  BuildSenderReport(&stream, kAudioClockRate, kUnixUs, 5100, out);
  EXPECT_EQ(ReadBe32(out + 16), 90000u + 4800);
  BuildSenderReport(&stream, kAudioClockRate, kUnixUs, 4000, out);
  EXPECT_EQ(ReadBe32(out + 16), 90000u);
}

TEST(RtxPacket, RewritesHeaderAndPrependsOsn) {
  // The header is 20 bytes: 12 fixed, 4 of extension header and 4 of extension data. 0x51 is an
  // element with id 5 and two data bytes, which puts the transport-wide number at offset 17. The
  // payload follows at 20.
  std::uint8_t stored[64] = {0x90, 0x80 | 96, 0x12, 0x34, 0, 0, 0x30, 0x39, 0xAA, 0xBB, 0xCC, 0xDD,
                             0xBE, 0xDE, 0, 1, 0x51, 0, 0, 0, 'p', 'a', 'y'};
  std::uint8_t out[1500];
  // The original sequence number takes two bytes between header and payload, so 20 + 2 + 3 = 25
  // bytes come out and the payload starts at 22.
  int n = BuildRtxPacket(stored, 20, 3, 97, 0x01020304, 777, 17, 4242, out);
  ASSERT_EQ(n, 25);
  EXPECT_EQ(out[1], 0x80 | 97);
  EXPECT_EQ(ReadBe16(out + 2), 777);
  EXPECT_EQ(ReadBe32(out + 4), 12345u);
  EXPECT_EQ(ReadBe32(out + 8), 0x01020304u);
  EXPECT_EQ(ReadBe16(out + 17), 4242);
  EXPECT_EQ(ReadBe16(out + 20), 0x1234);
  EXPECT_EQ(out[22], 'p');
  EXPECT_EQ(out[24], 'y');
  stored[1] = 96;  // no marker stays no marker
  ASSERT_EQ(BuildRtxPacket(stored, 20, 3, 97, 1, 1, 0, 0, out), 25);
  EXPECT_EQ(out[1], 97);
  EXPECT_EQ(ReadBe16(out + 17), 0);  // no transport-wide field: untouched
  // 11 bytes can't hold the fixed RTP header of 12.
  EXPECT_EQ(BuildRtxPacket(stored, 11, 3, 97, 1, 1, 0, 0, out), -1);
  std::uint8_t big[1500] = {0x80};
  // The limit is 1468 bytes with the two extra ones included: 12 + 2 + 1455 is one too many, while
  // 1454 just fits.
  EXPECT_EQ(BuildRtxPacket(big, 12, 1455, 97, 1, 1, 0, 0, out), -1);
  EXPECT_EQ(BuildRtxPacket(big, 12, 1454, 97, 1, 1, 0, 0, out), 1468);
}
