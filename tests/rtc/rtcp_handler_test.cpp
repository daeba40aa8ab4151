// Inbound RTCP protected by libsrtp2 (the browser's side) through HandleIncomingRtcp: NACKs and
// their RTX answers, RTT, PLI, FIR and congestion feedback; sender reports and audio that
// libsrtp2 unprotects.
#include "rtc/rtcp_handler.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "rtc/audio_sender.h"
#include "rtc/byte_order.h"
#include "rtc/rtc_network_loop.h"
#include "rtc/rtx_sender.h"
#include "rtc/video_pump.h"
#include "tests/rtc/rtcp_test_packets.h"
#include "tests/rtc/session_test_fixture.h"
#include "tests/rtc/transport_feedback_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kT0Us = 10000000000;
constexpr std::int64_t kUnixUs = 1700000000LL * 1000000;

class LibSrtpPeer {
 public:
  explicit LibSrtpPeer(const RtcSrtpKeys& keys) {
    srtp_init();
    std::memcpy(browserKey_, keys.remoteMasterKeySalt, 30);
    std::memcpy(hostKey_, keys.localMasterKeySalt, 30);
    sender_ = Create(ssrc_any_outbound, browserKey_);
    receiver_ = Create(ssrc_any_inbound, hostKey_);
  }
  ~LibSrtpPeer() {
    srtp_dealloc(sender_);
    srtp_dealloc(receiver_);
  }
  Bytes ProtectRtcp(Bytes packet) {
    int length = static_cast<int>(packet.size());
    packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    EXPECT_EQ(srtp_protect_rtcp(sender_, packet.data(), &length), srtp_err_status_ok);
    packet.resize(static_cast<std::size_t>(length));
    return packet;
  }
  bool UnprotectRtp(Bytes* packet) {
    int length = static_cast<int>(packet->size());
    if (srtp_unprotect(receiver_, packet->data(), &length) != srtp_err_status_ok) return false;
    packet->resize(static_cast<std::size_t>(length));
    return true;
  }
  bool UnprotectRtcp(Bytes* packet) {
    int length = static_cast<int>(packet->size());
    if (srtp_unprotect_rtcp(receiver_, packet->data(), &length) != srtp_err_status_ok) return false;
    packet->resize(static_cast<std::size_t>(length));
    return true;
  }

 private:
  static srtp_t Create(srtp_ssrc_type_t type, std::uint8_t* key) {
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = type;
    policy.key = key;
    policy.window_size = 1024;
    srtp_t session = nullptr;
    EXPECT_EQ(srtp_create(&session, &policy), srtp_err_status_ok);
    return session;
  }
  std::uint8_t browserKey_[30];
  std::uint8_t hostKey_[30];
  srtp_t sender_ = nullptr;
  srtp_t receiver_ = nullptr;
};

constexpr std::uint32_t kBrowser = 0x77777777;

Bytes ReceiverReport(std::uint32_t video, std::uint32_t lsr, std::uint32_t dlsr) {
  return RtcpReceiverReport(kBrowser, {{video, lsr, dlsr}});
}

Bytes Nack(std::uint32_t video, const std::vector<std::uint16_t>& seqs) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> entries;
  for (std::uint16_t seq : seqs) entries.push_back({seq, 0});
  return RtcpNack(kBrowser, video, entries);
}

struct Harness {
  SessionFixture f;
  LibSrtpPeer peer{f.keys()};
  RtcSession* s = f.session();

  void Deliver(const Bytes& compound, std::int64_t nowUs, std::int64_t unixUs = kUnixUs) {
    Bytes wire = peer.ProtectRtcp(compound);
    HandleIncomingRtcpAt(s, wire.data(), wire.size(), nowUs, unixUs);
  }
  // Sends `packets` single-NAL packets of one frame through the pump at nowUs.
  void SendFrame(int packets, std::int64_t nowUs, std::uint32_t ts) {
    f.QueueFrame(packets, static_cast<std::uint64_t>(nowUs / 1000), ts);
    ASSERT_EQ(PumpVideoQueueAt(s, nowUs), kPumpIdle);
  }
};

}  // namespace

TEST(RtcpHandler, NackIsAnsweredOnTheRtxStream) {
  Harness h;
  h.SendFrame(5, kT0Us, 3000);
  auto originals = h.f.Received();
  ASSERT_EQ(originals.size(), 5u);
  h.Deliver(Nack(h.s->videoSsrc, {2, 4}), kT0Us + 30000);
  auto rtx = h.f.Received();
  ASSERT_EQ(rtx.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Bytes packet = rtx[static_cast<std::size_t>(i)];
    ASSERT_TRUE(h.peer.UnprotectRtp(&packet));
    EXPECT_EQ(packet[1] & 0x7F, 97);
    EXPECT_EQ(ReadBe16(packet.data() + 2), 1 + i);  // the RTX stream's own numbers
    EXPECT_EQ(ReadBe32(packet.data() + 8), h.s->rtxSsrc);
    EXPECT_EQ(ReadBe16(packet.data() + 21), 6 + i);  // fresh transport-wide numbers
    EXPECT_EQ(ReadBe16(packet.data() + 24), 2 + 2 * i);  // the original sequence number
    Bytes original = originals[static_cast<std::size_t>(1 + 2 * i)];
    ASSERT_TRUE(h.peer.UnprotectRtp(&original));
    EXPECT_TRUE(std::equal(original.begin() + 24, original.end(), packet.begin() + 26));
    EXPECT_EQ(h.s->bwe.history[6 + i].retransmission, 1);
  }
  EXPECT_EQ(h.s->stats.nackReceived, 1);
  EXPECT_EQ(h.s->stats.rtxPackets, 2);
  EXPECT_EQ(h.s->stats.videoPackets, 7);
  EXPECT_EQ(h.f.keyframeRequests(), 0);
}

TEST(RtcpHandler, OldOrRepeatedNacks) {
  Harness h;
  h.SendFrame(2, kT0Us, 3000);
  h.f.Received();
  // Sent 2.5 s ago: too old to help; a keyframe instead.
  h.Deliver(Nack(h.s->videoSsrc, {1}), kT0Us + 2500000);
  EXPECT_TRUE(h.f.Received().empty());
  EXPECT_EQ(h.f.keyframeRequests(), 1);

  Harness g;
  g.SendFrame(2, kT0Us, 3000);
  g.f.Received();
  g.Deliver(Nack(g.s->videoSsrc, {2}), kT0Us + 10000);
  EXPECT_EQ(g.f.Received().size(), 1u);
  // Within the hold time (RTT 20 ms unmeasured + 5 ms, at least 25 ms) the same NACK is ignored.
  g.Deliver(Nack(g.s->videoSsrc, {2}), kT0Us + 30000);
  EXPECT_TRUE(g.f.Received().empty());
  g.Deliver(Nack(g.s->videoSsrc, {2}), kT0Us + 36000);
  EXPECT_EQ(g.f.Received().size(), 1u);
  EXPECT_EQ(g.f.keyframeRequests(), 0);
}

TEST(RtcpHandler, RetransmissionsPerNackAreLimited) {
  struct Case {
    bool constrained;
    std::size_t want;
  } cases[] = {{false, 48}, {true, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constrained ? "constrained" : "normal");
    Harness h;
    h.SendFrame(60, kT0Us, 3000);
    h.f.Received();
    if (c.constrained) h.s->bwe.delayLevelMs = 45;
    std::vector<std::uint16_t> lost;
    for (std::uint16_t seq = 1; seq <= 60; ++seq) lost.push_back(seq);
    RetransmitNackedAt(h.s, lost.data(), static_cast<int>(lost.size()), kT0Us + 20000);
    EXPECT_EQ(h.f.Received().size(), c.want);
  }
}

TEST(RtcpHandler, RetransmissionStopsAtTheBudgetFloor) {
  struct Case {
    bool constrained;
    double budget;
    std::size_t want;
  } cases[] = {{false, -49000, 1}, {false, -49200, 0}, {true, -16000, 1}, {true, -16400, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budget);
    Harness h;
    h.SendFrame(10, kT0Us, 3000);
    h.f.Received();
    if (c.constrained) h.s->bwe.controlState = kBweDecrease;
    h.s->pacer.budgetBytes = c.budget;
    h.s->pacer.lastRefillUs = kT0Us + 20000;
    std::vector<std::uint16_t> lost = {1, 2, 3, 4, 5};
    RetransmitNackedAt(h.s, lost.data(), 5, kT0Us + 20000);
    EXPECT_EQ(h.f.Received().size(), c.want);
  }
}

TEST(RtcpHandler, ReceiverReportGivesRtt) {
  Harness h;
  // Our report left 70 ms ago and the browser held it 20 ms: 50 ms round trip.
  std::uint32_t seconds, fraction;
  UnixToNtp(kUnixUs - 70000, &seconds, &fraction);
  std::uint32_t lsr = (seconds << 16) | (fraction >> 16);
  h.Deliver(ReceiverReport(h.s->videoSsrc, lsr, 20 * 65536 / 1000), kT0Us);
  EXPECT_NEAR(h.s->stats.rttMs, 50, 0.1);
  EXPECT_NEAR(h.s->pacerRttMs, 50, 0.1);
  EXPECT_NEAR(h.s->bwe.latestRttMs, 50, 0.1);
  EXPECT_EQ(h.s->videoStream.playoutDelay.load(), 10u);
  EXPECT_EQ(h.s->stats.receiverReportsReceived, 1);
}

TEST(RtcpHandler, PliAndFirAskForKeyframes) {
  {
    Harness h;
    h.Deliver(RtcpPli(kBrowser, h.s->videoSsrc), kT0Us);
    EXPECT_EQ(h.f.keyframeRequests(), 1);
    EXPECT_EQ(h.s->stats.pliReceived, 1);
  }
  {
    Harness h;
    h.Deliver(RtcpFir(kBrowser, h.s->videoSsrc, 9), kT0Us);
    h.Deliver(RtcpFir(kBrowser, h.s->videoSsrc, 9), kT0Us + 1000);  // the same FIR again
    EXPECT_EQ(h.s->stats.firReceived, 1);
    EXPECT_EQ(h.f.keyframeRequests(), 1);
  }
  {
    Harness h;
    Bytes pli = h.peer.ProtectRtcp(RtcpPli(kBrowser, h.s->videoSsrc));
    pli[10] ^= 1;  // tampered: dropped before parsing
    HandleIncomingRtcpAt(h.s, pli.data(), pli.size(), kT0Us, kUnixUs);
    EXPECT_EQ(h.f.keyframeRequests(), 0);
    EXPECT_EQ(h.s->stats.pliReceived, 0);
  }
}

// SRTCP is taken only from the selected pair or the backup being probed, before its HMAC is
// computed.
TEST(RtcpHandler, OnlyThePairsMayDeliverRtcp) {
  Harness h;
  SOCKADDR_STORAGE selected = h.s->ice.selected.address;
  const int length = h.s->ice.selected.length;
  auto from = [&](std::uint16_t portOffset) {
    SOCKADDR_STORAGE address = selected;
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_port = htons(static_cast<std::uint16_t>(ntohs(in->sin_port) + portOffset));
    return address;
  };
  struct Step {
    const char* name;
    std::uint16_t portOffset;
    bool backupPending;
    std::int64_t pliCount;
  };
  const Step steps[] = {
      {"another port", 1, false, 0},
      {"the selected pair", 0, false, 1},
      {"another port, the backup pending elsewhere", 1, true, 1},
      {"the pending backup", 2, true, 2},
  };
  h.s->ice.backup.address = from(2);
  h.s->ice.backup.length = length;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    h.s->ice.backupPending = step.backupPending ? 1 : 0;
    Bytes pli = h.peer.ProtectRtcp(RtcpPli(kBrowser, h.s->videoSsrc));
    RtcHandleDatagram(h.s, pli.data(), static_cast<int>(pli.size()), from(step.portOffset), length);
    EXPECT_EQ(h.s->stats.pliReceived, step.pliCount);
  }
}

TEST(RtcpHandler, CongestionFeedbackReachesTheEstimator) {
  Harness h;
  h.SendFrame(10, kT0Us, 3000);
  std::vector<std::int64_t> arrivals;
  for (int i = 0; i < 10; ++i) arrivals.push_back(kT0Us + 20000 + i * 1000);
  Bytes fb = WriteTransportFeedback(kBrowser, h.s->videoSsrc, 1, arrivals, 0);
  h.Deliver(RtcpConcat({ReceiverReport(h.s->videoSsrc, 0, 0), fb}), kT0Us + 60000);
  EXPECT_EQ(h.s->bwe.history[1].feedbackState, 2);
  EXPECT_EQ(h.f.targets(), (std::vector<std::uint32_t>{h.s->bwe.targetBps}));
  EXPECT_EQ(h.s->stats.targetBitrate, h.s->bwe.targetBps);
  EXPECT_EQ(h.s->stats.estimateBitrate, h.s->bwe.targetBps);
}

TEST(SenderReports, VideoAndAudioOncePacketsWent) {
  Harness h;
  EXPECT_EQ(SendSenderReportsAt(h.s, kT0Us / 1000, kUnixUs), 0);
  h.SendFrame(3, kT0Us, 3000);
  h.s->audioStream.packetsSent = 5;
  h.f.Received();
  EXPECT_EQ(SendSenderReportsAt(h.s, kT0Us / 1000 + 100, kUnixUs), 2);
  auto got = h.f.Received();
  ASSERT_EQ(got.size(), 2u);
  for (auto& report : got) {
    ASSERT_TRUE(h.peer.UnprotectRtcp(&report));
    ASSERT_EQ(report.size(), 28u);
    EXPECT_EQ(report[1], 200);
  }
  EXPECT_EQ(ReadBe32(got[0].data() + 4), h.s->videoSsrc);
  EXPECT_EQ(ReadBe32(got[0].data() + 20), 3u);
  EXPECT_EQ(ReadBe32(got[1].data() + 4), h.s->audioSsrc);
  EXPECT_EQ(h.s->stats.senderReportsSent, 2);
}

TEST(AudioSender, MarkerOnlyOnTheFirstPacket) {
  Harness h;
  h.s->audioPayloadType = 111;
  for (std::uint32_t i = 0; i < 3; ++i) {
    RtcAudioSlot& slot = h.s->audioRing[i];
    slot.length = 100 + i;
    std::memset(slot.payload, static_cast<int>(i), slot.length);
    slot.rtpTimestamp = 960 * i;
  }
  h.s->audioRing[3].length = 481;  // not an Opus frame we send: skipped
  h.s->audioWriteIndex = 4;
  SendAudioPacketsAt(h.s, 5000);
  auto got = h.f.Received();
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(h.peer.UnprotectRtp(&got[i]));
    EXPECT_EQ(got[i][0], 0x80);  // no extensions on audio
    EXPECT_EQ(got[i][1], (i == 0 ? 0x80 : 0) | 111);
    EXPECT_EQ(ReadBe16(got[i].data() + 2), 1 + i);
    EXPECT_EQ(ReadBe32(got[i].data() + 4), 960 * i);
    EXPECT_EQ(ReadBe32(got[i].data() + 8), h.s->audioSsrc);
    EXPECT_EQ(got[i].size(), 12 + 100 + i);
  }
  EXPECT_EQ(h.s->audioReadIndex.load(), 4u);
  EXPECT_EQ(h.s->audioStream.lastFrameMs, 5000u);
  EXPECT_EQ(h.s->stats.audioPackets, 3);

  // Without a pair every waiting frame is dropped at once.
  h.s->audioWriteIndex = 10;
  h.s->ice.selectedSet = 0;
  SendAudioPacketsAt(h.s, 5020);
  EXPECT_EQ(h.s->audioReadIndex.load(), 10u);
  EXPECT_TRUE(h.f.Received().empty());
}
