// The video pump with a fake clock and a loopback socket whose sends the Winsock seam can fail:
// pacing, stale drops, blocked sends, transport-wide numbering and the retransmission copy.
#include "rtc/video_pump.h"

#include <gtest/gtest.h>

#include "platform/ws2_32/send_fault_seam.h"
#include "rtc/byte_order.h"
#include "tests/rtc/session_test_fixture.h"

namespace {

constexpr std::int64_t kT0Us = 10000000000;  // 10,000 s of uptime
constexpr std::uint64_t kT0Ms = kT0Us / 1000;

// Makes the budget negative without a refill adding to it at kT0Us + atMs.
void SpendBudget(RtcSession* s, std::uint64_t atMs) {
  s->pacer.budgetBytes = -1000;
  s->pacer.lastRefillUs = static_cast<std::int64_t>(atMs) * 1000;
}

}  // namespace

TEST(VideoPump, SendsProtectedNumberedPacketsAndKeepsClearCopies) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(3, kT0Ms, 9000);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpIdle);
  auto got = f.Received();
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].size(), 24u + 1000 + 10);  // header with both extensions, payload, SRTP tag
    EXPECT_EQ(ReadBe16(got[i].data() + 2), 1 + i);
    EXPECT_EQ(ReadBe16(got[i].data() + 21), 1 + i);  // transport-wide number, in the clear header
    const RtxHistorySlot* copy = RtxHistoryFind(s->rtxHistory, static_cast<std::uint16_t>(1 + i));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadBe16(copy->packet + 21), 0);  // stored before numbering
    EXPECT_EQ(copy->packet[24], 0x41);          // and before encryption
    EXPECT_EQ(copy->payloadLength, 1000);
    EXPECT_EQ(s->bwe.history[1 + i].valid, 1);
    EXPECT_EQ(s->bwe.history[1 + i].sizeBytes, 24 + 1000 + 10);
  }
  EXPECT_EQ(s->transportSequenceNumber, 4);
  EXPECT_EQ(s->stats.videoPackets, 3);
  EXPECT_EQ(s->stats.videoBytes, 3 * 1034);
  EXPECT_EQ(s->videoSend.frameInProgress, 0);
}

TEST(VideoPump, StaleQueueIsDroppedWithOneKeyframeRequest) {
  struct Case {
    bool constrained;
    std::uint64_t ageMs;
    bool dropped;
  } cases[] = {{false, 181, true}, {false, 179, false}, {true, 121, true}, {true, 119, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.constrained ? "constrained " : "") << c.ageMs << " ms");
    SessionFixture f;
    RtcSession* s = f.session();
    if (c.constrained) s->bwe.controlState = kBweDecrease;
    f.QueueFrame(2, kT0Ms, 1);
    f.QueueFrame(2, kT0Ms + 20, 2);
    SpendBudget(s, kT0Ms + c.ageMs);
    int r = PumpVideoQueueAt(s, static_cast<std::int64_t>(kT0Ms + c.ageMs) * 1000);
    if (c.dropped) {
      EXPECT_EQ(r, kPumpIdle);
      EXPECT_EQ(VideoQueuePeek(&s->videoQueue), nullptr);
      EXPECT_EQ(s->videoQueue.drops.load(), 4u);
      EXPECT_EQ(f.keyframeRequests(), 1);
      EXPECT_GT(s->pacer.budgetBytes, 0);  // reset to the full burst
    } else {
      EXPECT_EQ(r, kPumpPacing);
      EXPECT_NE(VideoQueuePeek(&s->videoQueue), nullptr);
      EXPECT_EQ(f.keyframeRequests(), 0);
    }
    EXPECT_TRUE(f.Received().empty());
  }
}

TEST(VideoPump, PacingWaitsForTheBudget) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(1, kT0Ms, 1);
  // 1,000 bytes short at the 10 Mbps of a 4 Mbps target: 800 us.
  SpendBudget(s, kT0Ms);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpPacing);
  EXPECT_EQ(s->pacer.waitUs, 801);
  s->pacer.budgetBytes = -1;  // clamped up to 50 us
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpPacing);
  EXPECT_EQ(s->pacer.waitUs, 50);
  s->pacer.budgetBytes = -1e6;  // and down to 15 ms
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpPacing);
  EXPECT_EQ(s->pacer.waitUs, 15000);
  // 2 ms later the budget has grown by 2,500 bytes.
  s->pacer.budgetBytes = -1000;
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us + 2000), kPumpIdle);
  EXPECT_EQ(f.Received().size(), 1u);
}

TEST(VideoPump, FrameBurstsFinishAFrameOnShortCleanPaths) {
  for (bool shortPath : {true, false}) {
    SCOPED_TRACE(shortPath ? "short path" : "long path");
    SessionFixture f;
    RtcSession* s = f.session();
    s->pacerRttMs = shortPath ? 5 : 40;
    f.QueueFrame(4, kT0Ms, 7);
    // One packet fits the budget; the rest of the frame goes on only as a burst.
    s->pacer.budgetBytes = 500;
    s->pacer.lastRefillUs = kT0Us;
    PumpVideoQueueAt(s, kT0Us);
    EXPECT_EQ(f.Received().size(), shortPath ? 4u : 1u);
  }
}

TEST(VideoPump, BlockedSocketDropsAfter150Ms) {
  for (int error : {WSAEWOULDBLOCK, WSAENOBUFS}) {
    SCOPED_TRACE(error);
    SessionFixture f;
    RtcSession* s = f.session();
    int blocked = error == WSAEWOULDBLOCK ? kPumpWouldBlock : kPumpNoBuffers;
    f.QueueFrame(2, kT0Ms, 1);
    f.QueueFrame(2, kT0Ms + 100, 2);
    ws2_32_seam::SetSendFault(s->udpSocket, error, 0);
    EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), blocked);
    EXPECT_EQ(s->videoSend.inFlight, 1);
    EXPECT_EQ(PumpVideoQueueAt(s, kT0Us + 150000), blocked);  // 150 ms: not yet
    EXPECT_EQ(s->videoQueue.drops.load(), 0u);
    // 151 ms: the blocked packet and the other one older than 150 ms go; the newer frame waits.
    EXPECT_EQ(PumpVideoQueueAt(s, kT0Us + 151000), blocked);
    EXPECT_EQ(s->videoQueue.drops.load(), 2u);
    EXPECT_EQ(f.keyframeRequests(), 1);
    ws2_32_seam::SetSendFault(s->udpSocket, 0, 0);
    EXPECT_EQ(PumpVideoQueueAt(s, kT0Us + 152000), kPumpIdle);
    auto got = f.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(ReadBe16(got[0].data() + 2), 3);
    // The retried packet went out as it was protected the first time: one number, not two.
    EXPECT_EQ(ReadBe16(got[0].data() + 21), 2);
    EXPECT_EQ(ReadBe16(got[1].data() + 21), 3);
  }
}

TEST(VideoPump, OneWouldBlockThenResumesWithTheSamePacket) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(2, kT0Ms, 1);
  ws2_32_seam::SetSendFault(s->udpSocket, WSAEWOULDBLOCK, 1);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpWouldBlock);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us + 1000), kPumpIdle);
  auto got = f.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(ReadBe16(got[0].data() + 2), 1);
  EXPECT_EQ(s->videoSend.wouldBlockSinceMs, 0u);
}

TEST(VideoPump, OtherSendErrorsDropThePacket) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(2, kT0Ms, 1);
  ws2_32_seam::SetSendFault(s->udpSocket, WSAENETUNREACH, 1);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpIdle);
  EXPECT_EQ(s->videoQueue.drops.load(), 1u);
  EXPECT_EQ(f.Received().size(), 1u);
}

TEST(VideoPump, WithoutConnectionTheQueueIsFlushed) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(3, kT0Ms, 1);
  s->connected.store(0);
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpIdle);
  EXPECT_EQ(VideoQueuePeek(&s->videoQueue), nullptr);
  EXPECT_TRUE(f.Received().empty());
}

TEST(VideoPump, BadLengthsAreDropped) {
  SessionFixture f;
  RtcSession* s = f.session();
  f.QueueFrame(2, kT0Ms, 1);
  VideoPacketSlot* first = VideoQueuePeek(&s->videoQueue);
  first->length = 11;
  EXPECT_EQ(PumpVideoQueueAt(s, kT0Us), kPumpIdle);
  EXPECT_EQ(s->videoQueue.drops.load(), 1u);
  EXPECT_EQ(f.Received().size(), 1u);
}

TEST(VideoPump, BitrateResetAppliesNewBounds) {
  SessionFixture f;
  RtcSession* s = f.session();
  s->minBitrate = 300000;
  s->maxBitrate = 2000000;
  s->bitrateReset = 1;
  PumpVideoQueueAt(s, kT0Us);
  EXPECT_EQ(s->bwe.targetBps, 2000000u);
  EXPECT_EQ(s->stats.targetBitrate, 2000000u);
  EXPECT_EQ(f.targets(), (std::vector<std::uint32_t>{2000000}));
  EXPECT_EQ(s->bitrateReset.load(), 0);
}
