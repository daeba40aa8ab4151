// Our RTP, RTX and RTCP packets read back by tshark's RTP and RTCP dissectors, and the browser's
// kinds of compound read by tshark and by our parser alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rtc/byte_order.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/rtcp.h"
#include "rtc/rtp/rtx_history.h"
#include "tests/rtc/command_output.h"
#include "tests/rtc/pcap_writer.h"
#include "tests/rtc/rtcp_test_packets.h"
#include "tests/rtc/transport_feedback_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Dissect ties these two ports to tshark's RTP and RTCP dissectors, so a packet must be added
// under one of them to be decoded.
constexpr std::uint16_t kRtpPort = 5004;
constexpr std::uint16_t kRtcpPort = 5005;

// A newline at the end of the text adds no empty entry, so the size equals the number of frames
// tshark printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// tshark's fields of every frame, one line each, fields separated by '|'.
std::vector<std::string> Dissect(const PcapWriter& pcap, const std::string& name, const std::string& fields) {
  // The -d options force the dissector by port instead of leaving it to tshark's heuristics, and a
  // field that occurs several times in a frame is joined with ';'. If tshark fails or times out,
  // the result comes back short and the caller's check of the line count stops the test.
  std::string path = testing::TempDir() + name + ".pcap";
  EXPECT_TRUE(pcap.Save(path));
  // Only tshark's standard output: it warns on standard error when run as root.
  std::string command = "(timeout 120 tshark -n -r " + path + " -d udp.port==" + std::to_string(kRtpPort) + ",rtp -d udp.port==" +
                        std::to_string(kRtcpPort) + ",rtcp -T fields -E separator='|' -E aggregator=';' " + fields +
                        " 2>/dev/null)";
  return Lines(CommandOutput(command));
}

}  // namespace

TEST(RtcpTshark, SenderReportsAsWeSendThem) {
  RtpStream video;
  RtpStreamInit(&video, 0x11111111, 96, 1180);
  video.packetsSent = 1000;
  video.octetsSent = 1100000;
  // Above 2^31, so a signed reading anywhere on the way would show in the output.
  video.lastRtpTimestamp = 3000000000u;
  video.lastFrameMs = 10000;
  RtpStream audio;
  RtpStreamInit(&audio, 0x22222222, 111, 1200);
  audio.packetsSent = 50;
  audio.octetsSent = 6000;
  audio.lastRtpTimestamp = 480;
  audio.lastFrameMs = 10000;
  // The half second becomes 2^31 = 2147483648 in the NTP fraction.
  const std::int64_t unixUs = 1700000000LL * 1000000 + 500000;
  std::uint8_t report[kSenderReportBytes];
  PcapWriter pcap;
  // 10 ms after the last frame, at 90 ticks per ms: 3000000000 + 900.
  BuildVideoSenderReport(&video, unixUs, 10010, report);
  // This report goes to the RTP port, as when RTP and RTCP share one port. The row expected below
  // still holds RTCP fields, so tshark must tell the two apart by the packet type.
  pcap.Add(9, kRtcpPort, report, sizeof(report));
  // 20 ms at 48 ticks per ms: 480 + 960 = 1440.
  BuildSenderReport(&audio, kAudioClockRate, unixUs, 10020, report);
  pcap.Add(9, kRtcpPort, report, sizeof(report));
  auto lines = Dissect(pcap, "sender_reports",
                       "-e rtcp.pt -e rtcp.senderssrc -e rtcp.timestamp.ntp.msw -e rtcp.timestamp.ntp.lsw "
                       "-e rtcp.timestamp.rtp -e rtcp.sender.packetcount -e rtcp.sender.octetcount -e rtcp.length");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "200|0x11111111|3908988800|2147483648|3000000900|1000|1100000|6");
  EXPECT_EQ(lines[1], "200|0x22222222|3908988800|2147483648|1440|50|6000|6");
}

TEST(RtcpTshark, VideoAndRtxPacketsWithExtensions) {
  auto queue = std::make_unique<VideoPacketQueue>();
  VideoQueueInit(queue.get());
  RtpStream stream;
  RtpStreamInit(&stream, 0x33333333, 102, 1180);
  RtpSetPlayoutDelayExtId(&stream, 6);
  RtpSetTransportCcExtId(&stream, 3);
  stream.playoutDelay = 2;
  // Two extensions leave 1168 bytes of payload, of which a fragment spends two on its own headers.
  // The 2999 bytes after the NAL header therefore need three packets of up to 1166.
  Bytes nal(3000, 0x11);
  nal[0] = 0x65;
  Bytes au(4 + nal.size(), 0);
  // With the zeros around it this forms the start code 0, 0, 0, 1.
  au[3] = 1;
  std::copy(nal.begin(), nal.end(), au.begin() + 4);
  FramePacketSink sink = MakeFramePacketSink(queue.get(), nullptr, &stream, 0);
  ASSERT_EQ(PacketizeH264(&stream, au.data(), au.size(), false, 123456, true, nullptr, 0, nullptr, 0, &sink), 3);
  PcapWriter pcap;
  std::uint16_t transportSeq = 700;
  std::vector<VideoPacketSlot*> slots;
  while (VideoPacketSlot* slot = VideoQueuePeek(queue.get())) {
    // The packetiser leaves the transport-wide number at zero, so it is filled in here, just
    // before the packet goes out, as a sender would.
    WriteBe16(slot->packet + slot->transportSeqOffset, transportSeq++);
    pcap.Add(9, kRtpPort, slot->packet, slot->length);
    // The pointers are read again after the pop. That works because nothing is queued in between
    // that could take over the slots.
    slots.push_back(slot);
    VideoQueuePop(queue.get());
  }
  std::uint8_t rtx[kMaxDatagramBytes];
  VideoPacketSlot* last = slots.back();
  // Resends the third packet under a payload type, SSRC and sequence number of its own. The
  // marker, the timestamp and both extensions must come through unchanged, as the fourth row
  // checks.
  int n = BuildRtxPacket(last->packet, last->headerLength, last->length - last->headerLength, 103, 0x44444444, 9,
                         last->transportSeqOffset, 900, rtx);
  ASSERT_GT(n, 0);
  pcap.Add(9, kRtpPort, rtx, static_cast<std::size_t>(n));
  auto lines = Dissect(pcap, "video",
                       "-e rtp.p_type -e rtp.seq -e rtp.timestamp -e rtp.ssrc -e rtp.marker -e rtp.ext.profile "
                       "-e rtp.ext.len -e rtp.ext.rfc5285.id");
  ASSERT_EQ(lines.size(), 4u);
  // The extension data is two words long: four bytes for the playout delay, three for the
  // transport-wide number and one of padding.
  EXPECT_EQ(lines[0], "102|1|123456|0x33333333|0|0xbede|2|6;3");
  EXPECT_EQ(lines[1], "102|2|123456|0x33333333|0|0xbede|2|6;3");
  EXPECT_EQ(lines[2], "102|3|123456|0x33333333|1|0xbede|2|6;3");
  EXPECT_EQ(lines[3], "103|9|123456|0x44444444|1|0xbede|2|6;3");
  // The transport-wide numbers and the RTX packet's original sequence number, byte for byte.
  EXPECT_EQ(ReadBe16(rtx + 21), 900);
  // Numbering starts at 1, so the third packet's number is 3. It stands right behind the copied
  // header.
  EXPECT_EQ(ReadBe16(rtx + last->headerLength), 3);
}

TEST(RtcpTshark, BrowserCompoundsReadAlike) {
  const std::uint32_t video = 0x55555555;
  const std::int64_t unixUs = 1700000100LL * 1000000;
  const std::uint32_t browser = 0x66666666;
  Bytes rr = RtcpReceiverReport(browser, {{video, 0xABCD1234, 0x00008000}});
  // Mask 0x0005 adds 1001 and 1003 to 1000, and 0x8000 adds 2016 to 2000.
  Bytes nack = RtcpNack(browser, video, {{1000, 0x0005}, {2000, 0x8000}});
  Bytes pli = RtcpPli(browser, video);
  Bytes fir = RtcpFir(browser, video, 42);
  // Four packets from number 300 on, the second of them lost; a lost packet still counts in the
  // status count of 4.
  Bytes twcc = WriteTransportFeedback(browser, video, 300, {64000, kFeedbackLost, 65000, 70000}, 7);
  // NACK and transport-wide feedback share type 205, PLI and FIR share 206. Both readers must
  // therefore look at the format field as well.
  Bytes compound = RtcpConcat({rr, nack, pli, fir, twcc});

  PcapWriter pcap;
  pcap.Add(9, kRtcpPort, compound);
  auto lines = Dissect(pcap, "compound",
                       "-e rtcp.pt -e rtcp.ssrc.identifier -e rtcp.ssrc.lsr -e rtcp.ssrc.dlsr -e rtcp.rtpfb.nack_pid "
                       "-e rtcp.rtpfb.nack_blp -e rtcp.psfb.fir.fci.ssrc -e rtcp.psfb.fir.fci.csn "
                       "-e rtcp.rtpfb.transportcc.baseseq -e rtcp.rtpfb.transportcc.statuscount");
  ASSERT_EQ(lines.size(), 1u);
  // tshark expands each NACK bitmask into the lost sequence numbers, as our parser does.
  EXPECT_EQ(lines[0], "201;205;206;206;205|0x55555555|2882343476|32768|1000;1001;1003;2000;2016|0x0005;0x8000|0x55555555|42|300|4");

  // Starts from zero, so request number 42 counts as new and is then stored.
  RtcpFirState firState{};
  RtcpSummary s;
  ParseRtcpCompound(compound.data(), compound.size(), video, unixUs, &firState, &s);
  EXPECT_EQ(s.receiverReport, 1);
  EXPECT_EQ(s.pli, 1);
  EXPECT_EQ(s.fir, 1);
  EXPECT_EQ(firState.lastSequenceNumber, 42);
  std::vector<std::uint16_t> nacked(s.nacked, s.nacked + s.nackedCount);
  EXPECT_EQ(nacked, (std::vector<std::uint16_t>{1000, 1001, 1003, 2000, 2016}));
  ASSERT_EQ(s.transportCc, 1);
  // The base sequence number follows the 4-byte header and the two SSRCs.
  EXPECT_EQ(ReadBe16(s.transportCcPacket + 12), 300);
  EXPECT_EQ(s.transportCcLength, twcc.size());
}
