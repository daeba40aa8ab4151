/*
 * Drives the data channels of one association through a scripted peer: opening them with DCEP
 * messages, choosing the primary stream for outgoing text, fragmenting, and reassembling what
 * comes in. SctpSendMessage puts a message in a ring and SctpOnTimer turns it into DATA chunks, so
 * the tests call the timer before they look at peer.sent. Incoming chunks go in through
 * peer.SendOurs, and their effects show up in peer.opens and peer.messages.
 */
#include "rtc/sctp/data_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "rtc/sctp/sctp_association_block.h"
#include "tests/rtc/sctp/sctp_test_peer.h"

namespace {

using namespace sctp_test;

// Begin and End together mark a chunk that holds a whole message.
constexpr uint8_t kBE = kSctpFlagBegin | kSctpFlagEnd;

// The length comes from the string and not from a terminator, so a message may hold zero bytes, as
// the first one in RingWrapsAround does.
int SendText(SctpAssociation* a, const std::string& text) {
  return SctpSendMessage(a, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST(DataChannel, SendBeforeAnyChannelGivesMinus2) {
  Peer peer;
  peer.Establish(0);
  EXPECT_EQ(SendText(peer.a, "x"), kSctpMessageNoChannel);
  EXPECT_EQ(SctpIsChannelOpen(peer.a), 0);
  EXPECT_EQ(SctpSendMessage(nullptr, nullptr, 0), kSctpMessageBadArguments);
  // A null buffer is refused only together with a length above zero; null with length 0 is a legal
  // empty message on an open channel.
  EXPECT_EQ(SctpSendMessage(peer.a, nullptr, 1), kSctpMessageBadArguments);
}

TEST(DataChannel, PrimaryStreamRule) {
  struct Open {
    uint16_t streamId;
    const char* label;
  };
  struct Case {
    const char* name;
    std::vector<Open> opens;
    int open;
    uint16_t primary;
  };
  // In these cases "mouse" does not become primary, the first other label does, and "input" takes
  // over from "control". So control on 1 followed by input on 3 gives 3, while input on 7 followed
  // by control on 9 stays at 7.
  const Case cases[] = {
      {"mouse only", {{1, "mouse"}}, 0, 0},
      {"mouse then control", {{1, "mouse"}, {3, "control"}}, 1, 3},
      {"control then input", {{1, "control"}, {3, "input"}}, 1, 3},
      {"control, input, files", {{1, "control"}, {3, "input"}, {5, "files"}}, 1, 3},
      {"input then control", {{7, "input"}, {9, "control"}}, 1, 7},
      {"empty label first", {{2, ""}, {4, "mouse"}}, 1, 2},
      {"stream 64 is refused", {{64, "input"}}, 0, 0},
      {"stream 64 never primary", {{1, "control"}, {64, "input"}, {65535, "input"}}, 1, 1},
      {"highest table stream", {{63, "input"}}, 1, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.Establish(0);
    size_t accepted = 0;
    for (const Open& o : c.opens) {
      peer.Open(o.streamId, o.label, 1);
      // The stream tables have 64 entries, so 63 is the last usable id; an open on 64 or above
      // gets neither an ACK nor a report.
      if (o.streamId < 64) ++accepted;
    }
    EXPECT_EQ(SctpIsChannelOpen(peer.a), c.open);
    if (c.open) {
      EXPECT_EQ(peer.a->primaryStream.load(), c.primary);
    }
    // Every channel in the tables is acknowledged and reported, "mouse" included.
    auto acks = peer.SentData();
    // These two must stop the test on a mismatch, because the loop below indexes both lists by i.
    ASSERT_EQ(acks.size(), accepted);
    ASSERT_EQ(peer.opens.size(), accepted);
    size_t i = 0;
    for (const Open& o : c.opens) {
      // Refused streams must not advance i, or it would fall out of step with acks and opens.
      if (o.streamId >= 64) continue;
      EXPECT_EQ(acks[i].streamId, o.streamId);
      EXPECT_EQ(acks[i].ppid, kPpidDcep);
      EXPECT_EQ(acks[i].payload, Bytes{2});
      EXPECT_EQ(peer.opens[i].streamId, o.streamId);
      EXPECT_EQ(peer.opens[i].data, o.label);
      ++i;
    }
    if (c.open) {
      peer.sent.clear();
      ASSERT_EQ(SendText(peer.a, "hello"), 0);
      SctpOnTimer(peer.a, 2);
      auto data = peer.SentData();
      ASSERT_EQ(data.size(), 1u);
      EXPECT_EQ(data[0].streamId, c.primary);
      EXPECT_EQ(data[0].ppid, kPpidString);
    }
  }
}

TEST(DataChannel, DcepAckOfThePeerOpensTheChannel) {
  Peer peer;
  peer.Establish(0);
  // The payload is the single byte 2, the DCEP ACK type. No OPEN was seen on stream 4, yet the ACK
  // alone opens it and makes it primary.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 4, 0, kPpidDcep, kBE, std::string(1, '\x02'))}, 1), 0);
  EXPECT_EQ(SctpIsChannelOpen(peer.a), 1);
  EXPECT_EQ(peer.a->primaryStream.load(), 4);
}

TEST(DataChannel, OpenWithoutRoomForItsLabelIsIgnored) {
  Peer peer;
  peer.Establish(0);
  std::string open = DcepOpen("input");
  // The header still announces the full length, so one byte less no longer holds what it promises.
  open.resize(open.size() - 1);
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidDcep, kBE, open)}, 1), 0);
  // Type 3 is a DCEP OPEN, but five bytes do not even cover its fixed 12-byte header.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1001, 1, 1, kPpidDcep, kBE, std::string(5, '\x03'))}, 1), 0);
  EXPECT_EQ(SctpIsChannelOpen(peer.a), 0);
  EXPECT_TRUE(peer.opens.empty());
  EXPECT_TRUE(peer.SentData().empty());
}

TEST(DataChannel, LongLabelsAreCut) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, std::string(300, 'L'), 1);
  ASSERT_EQ(peer.opens.size(), 1u);
  // A label over the limit does not refuse the channel: the open is reported with the first 127 of
  // the 300 characters.
  EXPECT_EQ(peer.opens[0].data, std::string(127, 'L'));
}

// The DCEP ACK is an ordered message on its stream: the host's first message takes the next SSN.
TEST(DataChannel, DcepAckUsesUpAnSsn) {
  Peer peer;
  peer.Establish(0);
  peer.Open(2, "input", 1);
  ASSERT_EQ(SendText(peer.a, "first"), 0);
  ASSERT_EQ(SendText(peer.a, "second"), 0);
  SctpOnTimer(peer.a, 2);
  // peer.sent was not cleared after Open, so the list starts with the ACK at SSN 0, followed by
  // "first" at 1 and "second" at 2.
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].ppid, kPpidDcep);
  EXPECT_EQ(data[0].ssn, 0);
  EXPECT_EQ(data[1].ssn, 1);
  EXPECT_EQ(data[2].ssn, 2);
  EXPECT_EQ(data[1].tsn, data[0].tsn + 1);
}

TEST(DataChannel, FragmentsOutgoingMessages) {
  struct Case {
    uint32_t length;
    std::vector<uint16_t> sizes;
  };
  // A chunk carries up to 1024 payload bytes: 3000 splits into 1024 + 1024 + 952, and 2048 gives
  // exactly two chunks with no empty third.
  const Case cases[] = {{1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {3000, {1024, 1024, 952}}, {2048, {1024, 1024}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Peer peer;
    peer.Establish(0);
    peer.Open(1, "input", 1);
    // Drops the DCEP ACK, so that SentData below holds only the fragments of the message.
    peer.sent.clear();
    std::string message;
    for (uint32_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(SendText(peer.a, message), 0);
    SctpOnTimer(peer.a, 2);
    auto data = peer.SentData();
    ASSERT_EQ(data.size(), c.sizes.size());
    std::string joined;
    for (size_t i = 0; i < data.size(); ++i) {
      EXPECT_EQ(data[i].payload.size(), c.sizes[i]);
      EXPECT_EQ(data[i].ssn, data[0].ssn);
      EXPECT_EQ(data[i].tsn, data[0].tsn + i);
      EXPECT_EQ(data[i].ppid, kPpidString);
      // The flags are set independently: a lone fragment has both, a middle one has neither, and
      // 1025 bytes give Begin on the first chunk and End on the second.
      uint8_t flags = static_cast<uint8_t>((i == 0 ? kSctpFlagBegin : 0) | (i + 1 == data.size() ? kSctpFlagEnd : 0));
      EXPECT_EQ(data[i].flags, flags);
      joined.append(data[i].payload.begin(), data[i].payload.end());
    }
    EXPECT_EQ(joined, message);
  }
}

TEST(DataChannel, EmptyMessageTravelsAsOneZeroByte) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, "input", 1);
  peer.sent.clear();
  ASSERT_EQ(SctpSendMessage(peer.a, nullptr, 0), 0);
  SctpOnTimer(peer.a, 2);
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 1u);
  // SCTP has no DATA chunk without payload, so the empty message is sent as one filler byte, and
  // this PPID tells the receiver to discard it.
  EXPECT_EQ(data[0].ppid, kPpidStringEmpty);
  EXPECT_EQ(data[0].payload, Bytes{0});
  EXPECT_EQ(data[0].flags, kBE);
}

TEST(DataChannel, SendRingLimits) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, "input", 1);
  // No timer call runs in between, so nothing leaves the ring. Its 32 message slots fill up, and
  // the 33rd message is refused although only 32 bytes are waiting.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(SendText(peer.a, "m"), 0);
  EXPECT_EQ(SendText(peer.a, "m"), kSctpMessageRingFull);

  Peer bytes;
  bytes.Establish(0);
  bytes.Open(1, "input", 1);
  // The ring is limited in bytes too: two messages of the maximum size fill it exactly, and one
  // more byte does not fit. A full ring is a passing state that a caller can retry, while a
  // message above the maximum is a bad argument however much room there is.
  std::string big(kSctpMaxMessageBytes, 'b');
  EXPECT_EQ(SendText(bytes.a, big), 0);
  EXPECT_EQ(SendText(bytes.a, big), 0);
  EXPECT_EQ(SendText(bytes.a, "x"), kSctpMessageRingFull);
  EXPECT_EQ(SendText(bytes.a, big + "x"), kSctpMessageBadArguments);
}

TEST(DataChannel, RingWrapsAround) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, "input", 1);
  const uint32_t firstTsn = peer.a->localInitialTsn;
  // The DCEP ACK took the initial TSN, so the first chunk of the first message is expected at
  // acked + 1.
  uint32_t acked = firstTsn;
  std::string expected;
  uint64_t now = 2;
  for (int round = 0; round < 8; ++round) {
    // Each message is acknowledged in full before the next, so the ring's positions move on from
    // round to round. The letter and the first byte differ per round, so bytes left over from an
    // earlier lap would show up in the comparison.
    std::string message(200000, static_cast<char>('A' + round));
    message[0] = static_cast<char>(round);
    ASSERT_EQ(SendText(peer.a, message), 0);
    peer.sent.clear();
    SctpOnTimer(peer.a, now);
    std::string got;
    // Acknowledge whatever was sent until the message is through.
    for (int i = 0; i < 100 && got.size() < message.size(); ++i) {
      for (const DataChunk& d : peer.SentData()) {
        // Accepts the next TSN only, so a chunk sent twice is not appended twice.
        if (d.tsn == acked + 1) {
          got.append(d.payload.begin(), d.payload.end());
          acked = d.tsn;
        }
      }
      peer.sent.clear();
      // No timer call follows inside this loop, so the SACK itself must get the next chunks sent.
      // The advertised window of 0x40000, 262,144 bytes, is larger than a whole message and does
      // not hold the sender back.
      ASSERT_EQ(peer.SendOurs({SackChunk(acked, 0x40000)}, ++now), 0);
    }
    ASSERT_EQ(got, message);
  }
}

TEST(DataChannel, ReassemblesIncomingMessages) {
  struct Piece {
    // Counted from the peer's initial TSN. The pieces are listed in order of arrival, so falling
    // offsets mean reordering on the way.
    uint32_t tsnOffset;
    uint16_t ssn;
    uint32_t ppid;
    uint8_t flags;
    std::string data;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> delivered;
  };
  const uint8_t B = kSctpFlagBegin, E = kSctpFlagEnd, U = kSctpFlagUnordered;
  // A message is delivered only when its fragments have consecutive TSNs, the same SSN, and both a
  // Begin and an End. An unordered message skips the wait for its SSN, so "u" at offset 1 comes
  // out before "o" at offset 0. The two empty PPIDs drop the filler byte and deliver a message of
  // length zero.
  const Case cases[] = {
      {"three fragments", {{0, 0, kPpidBinary, B, "ab"}, {1, 0, kPpidBinary, 0, "cd"}, {2, 0, kPpidBinary, E, "ef"}}, {"abcdef"}},
      {"out of order fragments",
       {{2, 0, kPpidBinary, E, "ef"}, {0, 0, kPpidBinary, B, "ab"}, {1, 0, kPpidBinary, 0, "cd"}},
       {"abcdef"}},
      {"middle without first", {{1, 0, kPpidBinary, 0, "cd"}, {2, 0, kPpidBinary, E, "ef"}}, {}},
      {"first PPID wins", {{0, 0, kPpidString, B, "ab"}, {1, 0, kPpidBinary, E, "cd"}}, {"ab" "cd"}},
      {"SSN changes mid-message", {{0, 0, kPpidBinary, B, "ab"}, {1, 1, kPpidBinary, E, "cd"}}, {}},
      {"unordered whole message first", {{1, 0, kPpidBinary, B | E | U, "u"}, {0, 0, kPpidBinary, B | E, "o"}}, {"u", "o"}},
      {"ordered waits for its SSN", {{1, 1, kPpidBinary, B | E, "2nd"}, {0, 0, kPpidBinary, B | E, "1st"}}, {"1st", "2nd"}},
      {"empty binary", {{0, 0, kPpidBinaryEmpty, B | E, std::string(1, '\0')}}, {""}},
      {"empty string", {{0, 0, kPpidStringEmpty, B | E, std::string(1, '\0')}}, {""}},
      {"unknown PPID", {{0, 0, 99, B | E, "zz"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.Establish(0);
    for (const Piece& p : c.pieces)
      ASSERT_EQ(peer.SendOurs({DataChunkOf(Peer::kPeerInitialTsn + p.tsnOffset, 3, p.ssn, p.ppid, p.flags, p.data)}, 1), 0);
    std::vector<std::string> delivered;
    for (const Delivered& d : peer.messages) delivered.push_back(d.data);
    EXPECT_EQ(delivered, c.delivered);
    if (!peer.messages.empty()) {
      // This matters for "first PPID wins": the first fragment says string and the second binary,
      // and string is what must be reported.
      EXPECT_EQ(peer.messages[0].ppid, c.pieces[0].ppid);
    }
  }
}

TEST(DataChannel, DropsIncomingMessagesAbove256KiB) {
  Peer peer;
  peer.Establish(0);
  // 256 KiB is 262,144 bytes, so of the 300 chunks of 1000 bytes the 263rd crosses the limit, long
  // before the End flag arrives.
  const uint32_t total = 300000;
  uint32_t tsn = Peer::kPeerInitialTsn;
  for (uint32_t done = 0; done < total; done += 1000, ++tsn) {
    uint8_t flags = static_cast<uint8_t>((done == 0 ? kSctpFlagBegin : 0) | (done + 1000 >= total ? kSctpFlagEnd : 0));
    ASSERT_EQ(peer.SendOurs({DataChunkOf(tsn, 1, 0, kPpidBinary, flags, std::string(1000, 'x'))}, 1), 0);
  }
  EXPECT_TRUE(peer.messages.empty());
  // The dropped message has used up SSN 0, so this one carries SSN 1. Its delivery shows that the
  // stream moved on and that the reassembly took a new message after the drop.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(tsn, 1, 1, kPpidBinary, kBE, "ok")}, 2), 0);
  ASSERT_EQ(peer.messages.size(), 1u);
  EXPECT_EQ(peer.messages[0].data, "ok");
}

TEST(DataChannel, StreamsBeyondTheTablesAreRefused) {
  Peer peer;
  peer.Establish(0);
  for (uint16_t stream : {uint16_t{64}, uint16_t{1000}, uint16_t{65535}}) {
    SCOPED_TRACE(stream);
    peer.sent.clear();
    ASSERT_EQ(peer.SendOurs({DataChunkOf(peer.nextPeerTsn++, stream, 0, kPpidString, kBE, "no")}, 1), 0);
    ASSERT_EQ(peer.SendOurs({DataChunkOf(peer.nextPeerTsn++, stream, 5, kPpidString, kBE | kSctpFlagUnordered, "no")}, 1), 0);
    // The third way in: after an ordered and an unordered chunk, a FORWARD TSN names the stream in
    // its skip list. Its new cumulative TSN takes the next number, so the last SACK must show
    // nextPeerTsn - 1.
    ASSERT_EQ(peer.SendOurs({ForwardTsnChunk(peer.nextPeerTsn++, {{stream, 9}})}, 1), 0);
    auto sacks = peer.SentChunks(3);
    ASSERT_FALSE(sacks.empty());  // still acknowledged, so the peer stops sending them
    EXPECT_EQ(ParseSack(sacks.back()).cumTsn, peer.nextPeerTsn - 1);
  }
  EXPECT_TRUE(peer.messages.empty());
  // An id wrapped to the table size would leave a mark here: 64 would hit entry 0, 1000 entry 40
  // and 65535 entry 63.
  for (uint16_t ssn : peer.a->nextIncomingSsn) EXPECT_EQ(ssn, 0);
  EXPECT_EQ(SctpQueueDcepAck(peer.a, 64, 1), -1);
}

// Several producer threads queue messages while the network thread moves them out and the peer
// acknowledges; every message arrives once, in each producer's order.
TEST(DataChannel, ProducerThreadsStress) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, "input", 0);
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 400;
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // i moves on only once the message is queued. A full ring means the same message is tried
      // again, which keeps each producer's order and loses nothing.
      for (int i = 0; i < kPerProducer;) {
        std::string message = std::to_string(p) + ":" + std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 3000), 'p');
        int result = SendText(peer.a, message);
        if (result == kSctpMessageQueued)
          ++i;
        else if (result == kSctpMessageRingFull)
          std::this_thread::yield();
        else
          ADD_FAILURE() << result;
      }
      running.fetch_sub(1);
    });
  }
  uint32_t acked = peer.a->localInitialTsn;
  int next[kProducers] = {};
  // Kept outside the loop because the fragments of one message can arrive over several timer
  // ticks.
  std::string partial;
  uint64_t now = 1;
  int received = 0;
  for (int spin = 0; spin < 2000000 && received < kProducers * kPerProducer; ++spin) {
    SctpOnTimer(peer.a, ++now);
    for (const DataChunk& d : peer.SentData()) {
      if (d.tsn != acked + 1) continue;
      acked = d.tsn;
      partial.append(d.payload.begin(), d.payload.end());
      if (!(d.flags & kSctpFlagEnd)) continue;
      int producer = partial[0] - '0';
      // The search starts at 2, past the one-digit producer number and its colon. In "3:17:ppp" it
      // finds the colon at 4, so the index is the two characters from 2, which is 17. More than
      // ten producers would need another way to parse this.
      size_t colon = partial.find(':', 2);
      int index = std::stoi(partial.substr(2, colon - 2));
      EXPECT_EQ(index, next[producer]);
      next[producer] = index + 1;
      EXPECT_EQ(partial.size(), colon + 1 + static_cast<size_t>(index % 3000));
      partial.clear();
      ++received;
    }
    peer.sent.clear();
    // Sent on each pass, even when nothing new arrived, with a window that stays wide open, so the
    // sender can go on emptying the ring.
    ASSERT_EQ(peer.SendOurs({SackChunk(acked, 0x40000)}, now), 0);
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kPerProducer);
}

}  // namespace
