// Our association as the host against usrsctp as the browser, through a link that drops,
// duplicates and reorders packets; tshark's SCTP dissector reads what went over the wire.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <deque>
#include <string>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "tests/rtc/sctp/usrsctp_link.h"

namespace {

// Sends known byte patterns both ways over an impaired link and compares them at the far end, then
// has tshark judge captured host packets. Messages are regenerated from index and size through
// Pattern, so no copy of what was sent is kept. Both tests open a channel first and then drive the
// link with Step.
constexpr int32_t kDtlsLimit = 1163;  // DtlsWrite's limit at MTU 1,200 with AES-128-GCM

// Covers 1,115 messages: each size from 0 to 1100, hence every padding remainder, then 14 larger
// ones up to 256 KiB that need many fragments under the 1,163-byte limit.
std::vector<uint32_t> MessageSizes() {
  std::vector<uint32_t> sizes;
  for (uint32_t size = 0; size <= 1100; size += 1) sizes.push_back(size);
  for (uint32_t size : {1199u, 1200u, 2047u, 2048u, 2049u, 3000u, 4096u, 10000u, 65535u, 65536u, 100000u, 200000u,
                        262143u, 262144u})
    sizes.push_back(size);
  return sizes;
}

// Deterministic, so the receiving check can rebuild the message. Unsigned arithmetic wraps by
// design: index 0 starts x at 1, the first step gives 1103527590, and the first byte is 0xC6.
std::string Pattern(uint32_t index, uint32_t size) {
  std::string s(size, '\0');
  uint32_t x = index * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

struct Case {
  const char* name;
  LinkImpairment impairment;
};

class UsrsctpInterop : public ::testing::TestWithParam<Case> {};

TEST_P(UsrsctpInterop, EveryMessageArrivesIntactAndInOrderBothWays) {
  const Case& c = GetParam();
  UsrsctpLink link(c.impairment, 12345, kDtlsLimit, true);
  ASSERT_TRUE(link.Open(1, "input", 20000));
  ASSERT_EQ(link.hostOpens, std::vector<std::string>{"input"});

  const std::vector<uint32_t> sizes = MessageSizes();
  size_t hostNext = 0, peerNext = 0;
  // Opening the channel can leave an entry here, which would shift every index compared below.
  link.peerReceived.clear();
  // Bounds a stalled transfer at 60 seconds of link time, so it ends in the count checks instead
  // of a hang.
  constexpr uint64_t kBoundUs = 60'000'000;  // a few seconds are needed even under loss
  while (link.NowUs() < kBoundUs) {
    while (hostNext < sizes.size()) {
      std::string m = Pattern(static_cast<uint32_t>(hostNext), sizes[hostNext]);
      // A nonzero result means the message was not taken. hostNext stays put, and the same message
      // is built again after the next Step.
      if (SctpSendMessage(link.host(), reinterpret_cast<const uint8_t*>(m.data()), static_cast<uint32_t>(m.size())) != 0)
        break;
      ++hostNext;
    }
    // The 7777 offset separates the directions: the host uses indices 0 to 1114, the peer 7777 to
    // 8891.
    while (peerNext < sizes.size() && link.PeerSend(1, Pattern(static_cast<uint32_t>(peerNext) + 7777, sizes[peerNext])))
      ++peerNext;
    link.Step();
    if (link.hostReceived.size() == sizes.size() && link.peerReceived.size() == sizes.size()) break;
  }
  // Fatal on purpose, since the loop below indexes both vectors up to sizes.size().
  ASSERT_EQ(link.hostReceived.size(), sizes.size());
  ASSERT_EQ(link.peerReceived.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const LinkMessage& atHost = link.hostReceived[i];
    EXPECT_EQ(atHost.streamId, 1);
    // The peer sends binary (53, or 57 when empty) while the host sends strings (51, or 56). For
    // an empty message the host must report no bytes at all.
    EXPECT_EQ(atHost.ppid, sizes[i] ? 53u : 57u);
    // EXPECT_TRUE keeps a mismatch from printing up to 256 KiB of pattern.
    EXPECT_TRUE(atHost.data == Pattern(static_cast<uint32_t>(i) + 7777, sizes[i]));
    const LinkMessage& atPeer = link.peerReceived[i];
    EXPECT_EQ(atPeer.streamId, 1);
    // An empty message travels as one zero byte with PPID 56.
    EXPECT_EQ(atPeer.ppid, sizes[i] ? 51u : 56u);
    EXPECT_TRUE(atPeer.data == (sizes[i] ? Pattern(static_cast<uint32_t>(i), sizes[i]) : std::string(1, '\0')));
  }
  EXPECT_LE(link.largestHostPacket, static_cast<size_t>(kDtlsLimit));
}

// The case name becomes the end of the test name, as in
// Links/UsrsctpInterop.EveryMessageArrivesIntactAndInOrderBothWays/drop5, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, UsrsctpInterop,
                         ::testing::Values(Case{"lossless", {}}, Case{"drop5", {0.05, 0, 0}},
                                           Case{"reorder", {0, 0, 0.1}}, Case{"duplicate", {0, 0.1, 0}},
                                           Case{"all", {0.03, 0.05, 0.05}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(UsrsctpInterop, TsharkReadsOurPackets) {
  UsrsctpLink link({}, 7, kDtlsLimit, false);
  // Set before Open so that the handshake is captured; the INIT ACK and COOKIE ACK checks at the
  // end depend on it.
  link.capture = true;
  ASSERT_TRUE(link.Open(2, "control", 20000));
  for (uint32_t size : {0u, 5u, 1500u, 5000u}) {
    std::string m = Pattern(size, size);
    ASSERT_EQ(SctpSendMessage(link.host(), reinterpret_cast<const uint8_t*>(m.data()), size), 0);
    ASSERT_TRUE(link.PeerSend(2, m));
  }
  // The peer count is one above the four messages because peerReceived is not cleared after Open
  // here.
  for (int step = 0; step < 2000 && (link.hostReceived.size() < 4 || link.peerReceived.size() < 5); ++step) link.Step();
  ASSERT_EQ(link.hostReceived.size(), 4u);

  std::string dir = ::testing::TempDir();
  // The process id keeps test processes running at the same time from sharing a file.
  std::string pcap = dir + "/brindle_sctp_" + std::to_string(::getpid()) + ".pcap";
  ASSERT_TRUE(WriteSctpPcap(pcap, link.captured));
  // Per frame: direction, chunk types, checksum status and any expert error.
  std::string command = "tshark -n -r " + pcap +
                        " -o sctp.checksum:crc-32c -T fields -E separator=/s -e ip.src -e sctp.chunk_type"
                        " -e sctp.checksum.status -e _ws.expert.severity -e _ws.malformed 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe has been read to its end by now. The file is removed before the status is checked, so
  // a failing tshark leaves nothing behind, and its error text is in output through 2>&1.
  int status = ::pclose(pipe);
  std::remove(pcap.c_str());
  ASSERT_EQ(status, 0) << output;

  size_t hostFrames = 0;
  bool sawData = false, sawSack = false, sawInitAck = false, sawCookieAck = false;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.rfind("10.0.0.1 ", 0) != 0) continue;  // frames the host sent
    ++hostFrames;
    SCOPED_TRACE(line);
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t slash = line.find(' ', from);
      fields.push_back(line.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[2], "1");  // checksum good
    // Makes indices 3 and 4 valid when the line had fewer fields; the added ones are empty and
    // pass.
    fields.resize(5);
    EXPECT_TRUE(fields[3].empty()) << "expert note";
    EXPECT_TRUE(fields[4].empty()) << "malformed";
    for (size_t from = 0; from < fields[1].size();) {
      size_t comma = fields[1].find(',', from);
      // With no comma left, the oversized count makes substr run to the end. A bundled frame "0,3"
      // sets both sawData and sawSack.
      int type = std::atoi(fields[1].substr(from, comma - from).c_str());
      sawData |= type == 0;
      sawSack |= type == 3;
      sawInitAck |= type == 2;
      sawCookieAck |= type == 11;
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  // Without host frames the checks inside the loop would never have run.
  EXPECT_GT(hostFrames, 4u);
  EXPECT_TRUE(sawData && sawSack && sawInitAck && sawCookieAck) << output;
}

}  // namespace
