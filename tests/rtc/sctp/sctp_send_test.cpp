// The association's send side: SACK processing, fast retransmit, the retransmission timer, the
// congestion window and bundling within the DTLS record limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/sctp/sctp_association_block.h"
#include "tests/rtc/sctp/sctp_test_peer.h"

namespace {

using namespace sctp_test;

// An established association with the "input" channel open and its DCEP ACK acknowledged.
struct OpenPeer : Peer {
  explicit OpenPeer(int32_t packetLimit = 0) : Peer(packetLimit) {
    Establish(0);
    Open(1, "input", 0);
    firstTsn = a->localInitialTsn;
    EXPECT_EQ(SendOurs({SackChunk(firstTsn, 0x40000)}, 0), 0);
    sent.clear();
  }
  void Queue(int count, uint32_t size, uint64_t nowMs) {
    std::string message(size, 'm');
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(SctpSendMessage(a, reinterpret_cast<const uint8_t*>(message.data()), size), kSctpMessageQueued);
    SctpOnTimer(a, nowMs);
  }
  uint32_t firstTsn = 0;  // the DCEP ACK's TSN; messages follow it
};

TEST(SctpSend, ChunkMissedByThreeSacksIsRetransmittedOnce) {
  OpenPeer peer;
  peer.Queue(6, 100, 1);
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 6u);
  uint32_t lost = peer.firstTsn + 1;  // the first message
  EXPECT_EQ(data[0].tsn, lost);
  for (int sack = 1; sack <= 4; ++sack) {
    SCOPED_TRACE(sack);
    peer.sent.clear();
    // Each SACK reports one more of the following TSNs as received.
    ASSERT_EQ(peer.SendOurs({SackChunk(lost - 1, 0x40000, {{2, static_cast<uint16_t>(1 + sack)}})}, 10 + sack), 0);
    auto resent = peer.SentData();
    if (sack == 3) {
      ASSERT_EQ(resent.size(), 1u);
      EXPECT_EQ(resent[0].tsn, lost);
    } else {
      EXPECT_TRUE(resent.empty());
    }
  }
}

// A lost packet of ten bundled chunks: eight go with the third SACK, the other two with the next.
TEST(SctpSend, FastRetransmitsBeyondThePerSackBudgetFollowWithTheNextSack) {
  OpenPeer peer;
  peer.Queue(12, 100, 1);
  ASSERT_EQ(peer.SentData().size(), 12u);
  std::vector<uint32_t> resent;
  for (int sack = 1; sack <= 5; ++sack) {
    peer.sent.clear();
    // TSNs firstTsn+1 .. +10 lost, +11 and +12 received.
    ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn, 0x40000, {{11, static_cast<uint16_t>(sack == 1 ? 11 : 12)}})}, 10 + sack),
              0);
    size_t before = resent.size();
    for (const DataChunk& d : peer.SentData()) resent.push_back(d.tsn);
    SCOPED_TRACE(sack);
    EXPECT_EQ(resent.size() - before, sack == 3 ? 8u : sack == 4 ? 2u : 0u);
  }
  ASSERT_EQ(resent.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(resent[i], peer.firstTsn + 1 + i);
}

// The acknowledgement state a SACK leaves, computed the plain way: every gap block walks every
// entry it covers, so overlapping blocks are applied once each.
struct ModelEntry {
  uint32_t tsn;
  uint16_t size;
  uint8_t ackState;
  uint8_t missCount;
};
using Gaps = std::vector<std::pair<uint16_t, uint16_t>>;

// The TSNs it fast-retransmits, in order.
std::vector<uint32_t> ApplySackToModel(std::vector<ModelEntry>& entries, uint32_t* bytesInFlight, const Gaps& gaps) {
  constexpr uint8_t kBefore = 2;
  for (ModelEntry& e : entries)
    if (e.ackState == kSctpGapAcked) e.ackState = kBefore;
  size_t highest = 0;
  for (auto [start, end] : gaps) {
    if (start == 0 || end < start) continue;
    for (size_t offset = start; offset <= end && offset <= entries.size(); ++offset) {
      ModelEntry& e = entries[offset - 1];
      if (e.ackState == kSctpOutstanding) *bytesInFlight -= std::min<uint32_t>(e.size, *bytesInFlight);
      e.ackState = kSctpGapAcked;
      highest = std::max(highest, offset);
    }
  }
  for (ModelEntry& e : entries) {
    if (e.ackState != kBefore) continue;
    e.ackState = kSctpOutstanding;
    *bytesInFlight += e.size;
  }
  std::vector<uint32_t> resent;
  for (size_t i = 0; i + 1 < highest; ++i) {
    ModelEntry& e = entries[i];
    if (e.ackState != kSctpOutstanding || e.missCount == 0xFF) continue;
    if (e.missCount < 3) ++e.missCount;
    if (e.missCount < 3 || resent.size() == kSctpFastRetransmitsPerSack) continue;
    e.missCount = 0xFF;
    resent.push_back(e.tsn);
  }
  return resent;
}

// Hostile SACKs of up to 283 blocks (one 1,160-byte packet) over a queue of 200 outstanding
// chunks leave the state the plain walk computes.
TEST(SctpSend, GapBlocksGiveTheSameStateAsTheBlockByBlockWalk) {
  Gaps sameBlock(283, {1, 65535});
  Gaps everyOther;
  for (uint16_t k = 0; k < 283; ++k) everyOther.push_back({static_cast<uint16_t>(2 * k + 1), static_cast<uint16_t>(2 * k + 1)});
  Gaps mixed;
  uint32_t seed = 12345;
  for (int k = 0; k < 283; ++k) {
    seed = seed * 1103515245 + 12345;
    uint16_t start = static_cast<uint16_t>((seed >> 8) % 230);
    uint16_t length = static_cast<uint16_t>((seed >> 20) % 12);
    // Some blocks are empty (start 0), reversed or beyond the queue.
    mixed.push_back(k % 17 == 0 ? std::make_pair(start, static_cast<uint16_t>(start / 2))
                                : std::make_pair(start, static_cast<uint16_t>(start + length)));
  }
  const Gaps sacks[] = {{{5, 7}, {20, 40}}, everyOther, mixed, {{150, 180}}, sameBlock, mixed, {{1, 3}}, {}};

  OpenPeer peer;
  peer.a->cwnd = kSctpMaxCwnd;
  for (int batch = 0; batch < 10; ++batch) peer.Queue(20, 1000, 1);  // the send ring holds 32 messages
  ASSERT_EQ(peer.SentData().size(), 200u);
  std::vector<ModelEntry> model;
  for (const DataChunk& d : peer.SentData()) model.push_back({d.tsn, 1000, kSctpOutstanding, 0});
  uint32_t modelInFlight = peer.a->bytesInFlight;
  ASSERT_EQ(modelInFlight, 200u * 1000u);

  int step = 0;
  size_t fastRetransmits = 0;
  for (const Gaps& gaps : sacks) {
    SCOPED_TRACE(step++);
    peer.sent.clear();
    ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn, 0x40000, gaps)}, 10 + step), 0);
    std::vector<uint32_t> expectedResent = ApplySackToModel(model, &modelInFlight, gaps);
    std::vector<uint32_t> resent;
    for (const DataChunk& d : peer.SentData()) resent.push_back(d.tsn);
    EXPECT_EQ(resent, expectedResent);
    fastRetransmits += resent.size();
    EXPECT_EQ(peer.a->bytesInFlight, modelInFlight);
    for (uint32_t i = 0; i < model.size(); ++i) {
      const SctpSendEntry& entry = peer.a->queue[(peer.a->queueHead + i) % kSctpSendQueueEntries];
      ASSERT_EQ(entry.tsn, model[i].tsn);
      EXPECT_EQ(entry.ackState, model[i].ackState) << "entry " << i;
      EXPECT_EQ(entry.missCount, model[i].missCount) << "entry " << i;
    }
  }
  EXPECT_GT(fastRetransmits, 0u);  // the sequence reaches the third miss of some chunks
}

TEST(SctpSend, RetransmissionTimeoutBacksOff) {
  OpenPeer peer;
  peer.Queue(3, 500, 1000);
  ASSERT_EQ(peer.SentData().size(), 3u);
  EXPECT_EQ(peer.a->rtoMs, 200u);
  struct Step {
    uint64_t atMs;
    bool fires;
    uint32_t rtoAfterMs;
  };
  const Step steps[] = {{1199, false, 200}, {1200, true, 400}, {1599, false, 400}, {1600, true, 800},
                        {2400, true, 1000}, {3400, true, 1000}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.atMs);
    peer.sent.clear();
    SctpOnTimer(peer.a, step.atMs);
    EXPECT_EQ(peer.SentData().size(), step.fires ? 3u : 0u);
    EXPECT_EQ(peer.a->rtoMs, step.rtoAfterMs);
    if (step.fires) {
      EXPECT_EQ(peer.a->cwnd, 4096u);
    }
  }
  // The cumulative ack advancing brings the RTO back to 200 ms.
  peer.sent.clear();
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 1, 0x40000)}, 3500), 0);
  EXPECT_EQ(peer.a->rtoMs, 200u);
  EXPECT_EQ(peer.a->retransmitTimer.expiryMs, 3700u);
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 3, 0x40000)}, 3501), 0);
  EXPECT_EQ(peer.a->retransmitTimer.running, 0);
  EXPECT_EQ(peer.a->bytesInFlight, 0u);
}

TEST(SctpSend, SsthreshAfterTimeout) {
  OpenPeer peer;
  peer.Queue(1, 100, 0);
  peer.a->cwnd = 20000;
  SctpOnTimer(peer.a, 200);
  EXPECT_EQ(peer.a->ssthresh, 10000u);
  SctpOnTimer(peer.a, 600);
  EXPECT_EQ(peer.a->ssthresh, 4096u);  // cwnd 4,096 is below 8,192
}

TEST(SctpSend, CongestionWindowGrowsWithAcknowledgedBytes) {
  OpenPeer peer;
  uint32_t before = peer.a->cwnd;
  peer.Queue(2, 1000, 1);
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 2, 0x40000)}, 2), 0);
  EXPECT_EQ(peer.a->cwnd, before + 2000);  // slow start
  peer.a->ssthresh = peer.a->cwnd;
  peer.Queue(2, 1000, 3);
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 4, 0x40000)}, 4), 0);
  EXPECT_EQ(peer.a->cwnd, before + 2000 + 1024);  // congestion avoidance
}

TEST(SctpSend, WindowLimitsWhatIsInFlight) {
  OpenPeer peer;
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn, 2048)}, 0), 0);
  peer.Queue(1, 8 * 1024, 1);
  EXPECT_EQ(peer.SentData().size(), 2u);
  // A zero window allows one chunk in flight as a probe.
  peer.sent.clear();
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 2, 0)}, 2), 0);
  EXPECT_EQ(peer.SentData().size(), 1u);
  peer.sent.clear();
  SctpOnTimer(peer.a, 3);
  EXPECT_TRUE(peer.SentData().empty());
}

// A SACK may not release messages that were never sent (RFC 9260 section 6.2.1).
TEST(SctpSend, SackBeyondTheHighestTsnSentKeepsQueuedMessages) {
  OpenPeer peer;
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn, 1024)}, 0), 0);
  peer.Queue(1, 4 * 1024, 1);
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 1u);  // window of one chunk
  // The peer acknowledges all four chunks, three of which it never saw, and opens the window.
  peer.sent.clear();
  ASSERT_EQ(peer.SendOurs({SackChunk(peer.firstTsn + 4, 0x40000, {{1, 8}})}, 2), 0);
  data = peer.SentData();
  ASSERT_EQ(data.size(), 3u);
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i].tsn, peer.firstTsn + 2 + i);
  EXPECT_EQ(data.back().flags & kSctpFlagEnd, kSctpFlagEnd);
}

// Every packet must fit one DTLS record: bundling stops at the DTLS layer's limit.
TEST(SctpSend, BundlingStaysWithinTheDtlsLimit) {
  struct Case {
    int32_t dtlsLimit;
    int32_t expectedMax;
  };
  const Case cases[] = {{1163, 1163}, {1100, 1100}, {0, 1400}, {4000, 1400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtlsLimit);
    OpenPeer peer(c.dtlsLimit);
    std::string small(100, 's');
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(SctpSendMessage(peer.a, reinterpret_cast<const uint8_t*>(small.data()), 100), 0);
    peer.Queue(4, 3000, 1);
    size_t largest = 0;
    bool bundled = false;
    for (const Bytes& p : peer.sent) {
      largest = std::max(largest, p.size());
      bundled |= ParseChunks(p).size() > 1;
    }
    EXPECT_LE(static_cast<int32_t>(largest), c.expectedMax);
    EXPECT_GT(largest, 1000u);
    EXPECT_TRUE(bundled);
    EXPECT_EQ(peer.SentData().size(), 20u + 12u);
  }
}

TEST(SctpSend, FailingOutputIsRecoveredByTheTimer) {
  OpenPeer peer;
  peer.failOutput = true;
  peer.Queue(1, 10, 1);
  EXPECT_TRUE(peer.sent.empty());
  peer.failOutput = false;
  SctpOnTimer(peer.a, 201);
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].payload, Bytes(10, 'm'));
}

}  // namespace
