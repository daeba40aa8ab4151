/*
 * Drives an association with hand-built packets through checksum and length checks, the cookie
 * handshake, SACKs, heartbeats, closing and FORWARD TSN. Time is passed to the calls in
 * milliseconds and not read from a clock, so a test can step right up to a deadline. Peer::Send
 * takes the verification tag to use, SendOurs uses the association's own, and the answers collect
 * in peer.sent, which a test clears before a step whose answers it wants to see alone. Tests of an
 * established association call Peer::Establish first.
 */
#include "rtc/sctp/sctp_association.h"

#include <gtest/gtest.h>

#include "rtc/sctp/sctp_association_block.h"
#include "tests/rtc/sctp/sctp_test_peer.h"

namespace {

using namespace sctp_test;

constexpr uint8_t kBE = kSctpFlagBegin | kSctpFlagEnd;

TEST(SctpHandlePacket, RejectsDamagedPackets) {
  Peer peer;
  Bytes good = Packet(0, {InitChunk(Peer::kPeerTag, 1)});
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes flipped = good;
    // Flips one bit in every byte in turn, ports, tag and checksum field included. The result is
    // the same at each position, so the checksum has to be tested before the other fields are
    // judged.
    flipped[i] ^= 0x01;
    EXPECT_EQ(SctpHandlePacket(peer.a, flipped.data(), static_cast<int32_t>(flipped.size()), 0), kSctpBadChecksum);
  }
  // 15 bytes is one less than the 12-byte common header plus a 4-byte chunk header. The length is
  // tested before the data, so null with length 0 gets the same answer.
  EXPECT_EQ(SctpHandlePacket(peer.a, good.data(), 15, 0), kSctpPacketTooShort);
  EXPECT_EQ(SctpHandlePacket(peer.a, nullptr, 0, 0), kSctpPacketTooShort);

  Bytes overlong = Packet(0, {Chunk{4, 0, Bytes(8, 1)}});
  overlong[14] = 0;
  overlong[15] = 40;  // chunk length past the packet
  // The packet is 24 bytes long, 12 + 4 + 8, while the chunk now claims 40 from offset 12. The
  // checksum is computed again and stored low byte first, or the packet would fail there before
  // its chunk length was looked at.
  uint32_t crc = SctpChecksum(overlong.data(), static_cast<int32_t>(overlong.size()));
  for (int i = 0; i < 4; ++i) overlong[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
  EXPECT_EQ(SctpHandlePacket(peer.a, overlong.data(), static_cast<int32_t>(overlong.size()), 0), kSctpBadChunkLength);
  EXPECT_TRUE(peer.sent.empty());
}

TEST(SctpHandshake, InitAckCarriesTheCookieAndForwardTsnSupport) {
  Peer peer;
  ASSERT_EQ(peer.Send(0, {InitChunk(Peer::kPeerTag, 77)}, 5), 0);
  ASSERT_EQ(peer.sent.size(), 1u);
  const Bytes& p = peer.sent[0];
  EXPECT_EQ(Get32(p, 4), Peer::kPeerTag);
  EXPECT_EQ(Get16(p, 0), 5000);
  EXPECT_EQ(Get16(p, 2), 5000);
  auto chunks = ParseChunks(p);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, 2);
  // The value is 16 fixed bytes, then the cookie parameter at 16 (type 7, length 52, which is a
  // 4-byte header and 48 bytes of cookie), then the FORWARD TSN parameter 0xC000 at 68 with length
  // 4: 16 + 52 + 4 = 72.
  ASSERT_EQ(chunks[0].value.size(), 72u);  // chunk length 76
  const Bytes& v = chunks[0].value;
  EXPECT_EQ(Get32(v, 0), peer.a->localTag);
  EXPECT_EQ(Get32(v, 4), 0x40000u);
  EXPECT_EQ(Get16(v, 8), 64);
  EXPECT_EQ(Get16(v, 10), 64);
  EXPECT_EQ(Get32(v, 12), peer.a->localInitialTsn);
  EXPECT_EQ(Get16(v, 16), 7);
  EXPECT_EQ(Get16(v, 18), 52);
  EXPECT_EQ(Get32(v, 20), 0x42524331u);
  EXPECT_EQ(Get16(v, 68), 0xC000);
  EXPECT_EQ(Get16(v, 70), 4);
  EXPECT_EQ(SctpGetState(peer.a), 0);  // stateless until the COOKIE ECHO
}

TEST(SctpHandshake, RefusesBadInits) {
  Peer peer;
  // An INIT must come under verification tag 0, and the tag it proposes for the peer must not be
  // 0.
  EXPECT_EQ(peer.Send(0x1234, {InitChunk(Peer::kPeerTag, 1)}, 0), kSctpRefused);
  EXPECT_EQ(peer.Send(0, {InitChunk(0, 1)}, 0), kSctpRefused);
  Chunk shortInit = InitChunk(Peer::kPeerTag, 1);
  // The fixed part of an INIT is 16 bytes; at 12 the initial TSN is missing.
  shortInit.value.resize(12);
  EXPECT_EQ(peer.Send(0, {shortInit}, 0), kSctpRefused);
  EXPECT_TRUE(peer.sent.empty());
}

TEST(SctpHandshake, ChecksTheCookie) {
  struct Case {
    const char* name;
    uint64_t echoAtMs;  // the INIT arrives at 100,000
    int tamperAt;       // -1 none
    size_t extraBytes;
    bool wrongTag;
    int expected;
  };
  // The age limit is inclusive: a cookie made at 100,000 still works at 160,000 and is refused one
  // millisecond later, and also when the clock reads earlier than its own time. "length 56" counts
  // the whole chunk: a 4-byte header, the 48-byte cookie and 4 extra bytes.
  const Case cases[] = {
      {"at once", 100000, -1, 0, false, 0},
      {"60,000 ms old", 160000, -1, 0, false, 0},
      {"60,001 ms old", 160001, -1, 0, false, kSctpRefused},
      {"from the future", 99999, -1, 0, false, kSctpRefused},
      {"magic changed", 100000, 0, 0, false, kSctpRefused},
      {"local tag changed", 100000, 5, 0, false, kSctpRefused},
      {"peer tag changed", 100000, 9, 0, false, kSctpRefused},
      {"peer TSN changed", 100000, 17, 0, false, kSctpRefused},
      {"time changed", 100000, 31, 0, false, kSctpRefused},
      {"mac changed", 100000, 40, 0, false, kSctpRefused},
      {"length 56", 100000, -1, 4, false, kSctpRefused},
      {"wrong packet tag", 100000, -1, 0, true, kSctpRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    Bytes cookie = peer.RequestCookie(100000);
    if (c.tamperAt >= 0) cookie[static_cast<size_t>(c.tamperAt)] ^= 0x40;
    cookie.resize(cookie.size() + c.extraBytes);
    uint32_t tag = c.wrongTag ? peer.a->localTag + 1 : peer.a->localTag;
    EXPECT_EQ(peer.Send(tag, {Chunk{10, 0, cookie}}, c.echoAtMs), c.expected);
    // A refused cookie must leave no trace: the state stays 0 and no COOKIE ACK, type 11, goes
    // out.
    EXPECT_EQ(SctpGetState(peer.a), c.expected == 0 ? 1 : 0);
    EXPECT_EQ(peer.SentChunks(11).size(), c.expected == 0 ? 1u : 0u);
    if (c.expected == 0) {
      EXPECT_EQ(Get32(peer.sent[0], 4), Peer::kPeerTag);
    }
  }
}

TEST(SctpHandshake, RepeatedCookieEchoIsAnsweredWithoutReset) {
  Peer peer;
  Bytes cookie = peer.RequestCookie(0);
  ASSERT_EQ(peer.SendOurs({Chunk{10, 0, cookie}}, 0), 0);
  // Moves the cumulative TSN one past its starting value, so that a reset by the second COOKIE
  // ECHO would be visible below.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(Peer::kPeerInitialTsn, 1, 0, kPpidString, kBE, "a")}, 1), 0);
  peer.sent.clear();
  // A peer repeats its COOKIE ECHO when the COOKIE ACK was lost, so it needs a new ACK while the
  // data received so far must still count.
  ASSERT_EQ(peer.SendOurs({Chunk{10, 0, cookie}}, 2), 0);
  EXPECT_EQ(peer.SentChunks(11).size(), 1u);
  EXPECT_EQ(SctpGetState(peer.a), 1);
  EXPECT_EQ(peer.a->peerCumTsn, Peer::kPeerInitialTsn);  // not rewound to the cookie's TSN
}

// RFC 9260 section 6.10: INIT travels alone; a packet that bundles it is discarded unanswered.
TEST(SctpHandshake, BundledInitsAreDiscarded) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
  };
  std::vector<Chunk> manyInits(57, InitChunk(Peer::kPeerTag, 1));
  const Case cases[] = {
      {"57 INITs", manyInits},
      {"two INITs", {InitChunk(Peer::kPeerTag, 1), InitChunk(Peer::kPeerTag + 1, 2)}},
      {"INIT then HEARTBEAT", {InitChunk(Peer::kPeerTag, 1), Chunk{4, 0, Bytes(8, 1)}}},
      {"HEARTBEAT then INIT", {Chunk{4, 0, Bytes(8, 1)}, InitChunk(Peer::kPeerTag, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    // The place of the INIT does not matter. Even a HEARTBEAT in front of it gets no answer, so
    // the packet has to be judged as a whole before any chunk in it is handled.
    EXPECT_EQ(peer.Send(0, c.chunks, 0), kSctpRefused);
    EXPECT_TRUE(peer.sent.empty());
  }
}

TEST(SctpHandshake, CookieEchoBundledWithData) {
  Peer peer;
  Bytes cookie = peer.RequestCookie(0);
  // The chunks must be handled in order: the COOKIE ECHO sets up the association that the DATA
  // chunk behind it already relies on.
  ASSERT_EQ(peer.SendOurs({Chunk{10, 0, cookie}, DataChunkOf(Peer::kPeerInitialTsn, 1, 0, kPpidDcep, kBE, DcepOpen("input"))},
                          3),
            0);
  EXPECT_EQ(SctpGetState(peer.a), 1);
  ASSERT_EQ(peer.opens.size(), 1u);
  EXPECT_EQ(peer.opens[0].data, "input");
  EXPECT_EQ(peer.SentChunks(11).size(), 1u);
  auto data = peer.SentData();
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].ppid, kPpidDcep);
  EXPECT_EQ(data[0].payload, Bytes{2});
}

TEST(SctpHandshake, ClientAndServerAssociationsConnect) {
  // One direction of the wire. Packets are queued and not handed over at once, so one
  // association's call does not run inside the other's, and a test can lose a packet by clearing
  // the queue.
  struct Link {
    SctpAssociation* to = nullptr;
    std::vector<Bytes> pending;
  };
  Link toServer, toClient;
  auto output = [](void* link, const uint8_t* p, int32_t n) {
    static_cast<Link*>(link)->pending.emplace_back(p, p + n);
    return static_cast<int>(n);
  };
  SctpAssociationConfig clientConfig{};
  clientConfig.isClient = 1;
  clientConfig.userData = &toServer;
  clientConfig.output = output;
  SctpAssociationConfig serverConfig{};
  serverConfig.userData = &toClient;
  serverConfig.output = output;
  SctpAssociation* client = SctpAssociationCreate(&clientConfig);
  SctpAssociation* server = SctpAssociationCreate(&serverConfig);
  // Set afterwards because each config needs its link before either association exists.
  toServer.to = server;
  toClient.to = client;

  // Only the client opens the handshake, so starting the server sends nothing.
  EXPECT_EQ(SctpStart(server, 0), 0);
  EXPECT_TRUE(toClient.pending.empty());
  EXPECT_EQ(SctpStart(client, 0), 1);
  ASSERT_EQ(toServer.pending.size(), 1u);
  toServer.pending.clear();  // the first INIT is lost: the INIT timer repeats it
  // The INIT is repeated 200 ms after the start: nothing yet at 199, one packet at 200.
  SctpOnTimer(client, 199);
  EXPECT_TRUE(toServer.pending.empty());
  SctpOnTimer(client, 200);
  ASSERT_EQ(toServer.pending.size(), 1u);
  // Two rounds are enough for the handshake: the first carries INIT and INIT ACK, the second
  // COOKIE ECHO and COOKIE ACK. This works because the server's queue is emptied first in each
  // round, so its answer reaches the client in the same round.
  for (int round = 0; round < 4; ++round) {
    for (Link* link : {&toServer, &toClient}) {
      std::vector<Bytes> packets;
      packets.swap(link->pending);
      for (Bytes& p : packets) EXPECT_EQ(SctpHandlePacket(link->to, p.data(), static_cast<int32_t>(p.size()), 300), 0);
    }
  }
  EXPECT_EQ(SctpGetState(client), 1);
  EXPECT_EQ(SctpGetState(server), 1);
  SctpAssociationFree(client);
  SctpAssociationFree(server);
}

TEST(SctpReceive, TwoInOrderPacketsGetOneSackAndOneGetsItLater) {
  Peer peer;
  peer.Establish(0);
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidString, kBE, "a")}, 10), 0);
  EXPECT_TRUE(peer.SentChunks(3).empty());
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1001, 1, 1, kPpidString, kBE, "b")}, 11), 0);
  auto sacks = peer.SentChunks(3);
  ASSERT_EQ(sacks.size(), 1u);
  EXPECT_EQ(ParseSack(sacks[0]).cumTsn, 1001u);

  peer.sent.clear();
  // A lone packet's SACK is delayed by 20 ms: it arrives at 100, so the timer is silent at 119 and
  // sends at 120.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1002, 1, 2, kPpidString, kBE, "c")}, 100), 0);
  SctpOnTimer(peer.a, 119);
  EXPECT_TRUE(peer.SentChunks(3).empty());
  SctpOnTimer(peer.a, 120);
  sacks = peer.SentChunks(3);
  ASSERT_EQ(sacks.size(), 1u);
  EXPECT_EQ(ParseSack(sacks[0]).cumTsn, 1002u);
  ASSERT_EQ(peer.messages.size(), 3u);
  EXPECT_EQ(peer.messages[2].data, "c");
}

TEST(SctpReceive, SackReportsGapsAndDuplicates) {
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;  // TSNs received, relative to the peer's initial TSN - 1
    uint32_t cumOffset;
    // Both ends count from the cumulative TSN, not from the base. With 1, 3, 5, 6, 9 the
    // cumulative TSN is at 1, so 3 becomes {2, 2}, 5 and 6 become {4, 5}, and 9 becomes {8, 8}.
    std::vector<std::pair<uint16_t, uint16_t>> gaps;
    std::vector<uint32_t> duplicateOffsets;
  };
  const Case cases[] = {
      {"1, 3, 4", {1, 3, 4}, 1, {{2, 3}}, {}},
      {"in order", {1, 2, 3}, 3, {}, {}},
      {"two gaps", {1, 3, 5, 6, 9}, 1, {{2, 2}, {4, 5}, {8, 8}}, {}},
      {"missing first", {2, 3}, 0, {{2, 3}}, {}},
      {"duplicate", {1, 1}, 1, {}, {1}},
      {"duplicate out of order", {1, 3, 3}, 1, {{2, 2}}, {3}},
      {"gap filled", {1, 3, 2}, 3, {}, {}},
      {"edge of window", {1, 128}, 1, {{127, 127}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.Establish(0);
    const uint32_t base = Peer::kPeerInitialTsn - 1;
    for (uint32_t offset : c.offsets) {
      // Keeps only the answers to the last chunk. The duplicates in the table come last in their
      // lists, so the SACK that reports them survives.
      peer.sent.clear();
      // Unordered fragments are held without delivery, so every TSN stays in the window.
      ASSERT_EQ(peer.SendOurs({DataChunkOf(base + offset, 1, 0, kPpidString, kSctpFlagUnordered | kSctpFlagBegin, "x")}, 5),
                0);
    }
    // Late enough to bring out a SACK that is still delayed, as for the third chunk of "in order".
    SctpOnTimer(peer.a, 1000);
    auto sacks = peer.SentChunks(3);
    ASSERT_FALSE(sacks.empty());
    Sack sack = ParseSack(sacks.back());
    EXPECT_EQ(sack.cumTsn, base + c.cumOffset);
    EXPECT_EQ(sack.gaps, c.gaps);
    std::vector<uint32_t> duplicates;
    for (uint32_t d : c.duplicateOffsets) duplicates.push_back(base + d);
    EXPECT_EQ(sack.duplicates, duplicates);
  }
}

TEST(SctpReceive, DropsTsnsBeyondTheWindow) {
  Peer peer;
  peer.Establish(0);
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidString, kBE, "a")}, 1), 0);
  peer.sent.clear();
  // TSN 1200 lies 200 past the cumulative TSN, while "edge of window" above still keeps one 127
  // past it. As a whole unordered message it would be delivered at once if it were accepted. The
  // SACK lists no gap for it, so the peer knows it has to send it again.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1200, 1, 0, kPpidString, kBE | kSctpFlagUnordered, "far")}, 2), 0);
  auto sacks = peer.SentChunks(3);
  ASSERT_EQ(sacks.size(), 1u);
  Sack sack = ParseSack(sacks[0]);
  EXPECT_EQ(sack.cumTsn, 1000u);
  EXPECT_TRUE(sack.gaps.empty());
  EXPECT_EQ(peer.messages.size(), 1u);
}

TEST(SctpReceive, OrderedMessagesAreDeliveredEarlyInStreamOrder) {
  Peer peer;
  peer.Establish(0);
  // Stream 1 gets SSN 0 at TSN 1000 (lost for now), stream 2 gets SSN 0 at 1001 and SSN 1 at 1002.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1002, 2, 1, kPpidString, kBE, "s2-1")}, 1), 0);
  // SSN 0 makes both messages of stream 2 due, so this one call delivers them in order while TSN
  // 1000 is still missing.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1001, 2, 0, kPpidString, kBE, "s2-0")}, 1), 0);
  ASSERT_EQ(peer.messages.size(), 2u);  // stream 2 does not wait for stream 1
  EXPECT_EQ(peer.messages[0].data, "s2-0");
  EXPECT_EQ(peer.messages[1].data, "s2-1");
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidString, kBE, "s1-0")}, 2), 0);
  ASSERT_EQ(peer.messages.size(), 3u);
  EXPECT_EQ(peer.messages[2].data, "s1-0");
  // TSN 1000 closes the hole, and the cumulative TSN jumps over 1001 and 1002, which were already
  // held.
  EXPECT_EQ(peer.a->peerCumTsn, 1002u);
  EXPECT_EQ(peer.a->nextIncomingSsn[2], 2);
}

TEST(SctpReceive, HeartbeatIsEchoedUnlessTooLong) {
  Peer peer;
  peer.Establish(0);
  Chunk small{4, 0, Bytes(36, 0x5A)};
  // These four bytes are a parameter header, type 1 with length 36, which covers the whole value.
  // The ACK, type 5, must return all of it unchanged.
  small.value[0] = 0;
  small.value[1] = 1;
  small.value[2] = 0;
  small.value[3] = 36;
  ASSERT_EQ(peer.SendOurs({small}, 1), 0);
  auto acks = peer.SentChunks(5);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].value, small.value);
  peer.sent.clear();
  // Echoing this value would take a packet of 12 + 4 + 1196 = 1212 bytes; the chunk is skipped
  // without an answer and without an error.
  ASSERT_EQ(peer.SendOurs({Chunk{4, 0, Bytes(1196, 0x5A)}}, 2), 0);
  EXPECT_TRUE(peer.sent.empty());
}

// The answers to one packet share packets up to the DTLS record limit instead of one packet each.
TEST(SctpReceive, HeartbeatAcksOfOnePacketAreBundled) {
  struct Case {
    int heartbeats;
    uint32_t valueBytes;
    int32_t dtlsLimit;
    size_t packets;
  };
  // Each ACK takes 4 bytes plus its value, after a 12-byte packet header. 287 empty ones make 1160
  // bytes and fit in one packet; of 20 with 100 bytes each, 11 fit below 1163; of 30 with 40 bytes
  // each, 9 fit below 400, which gives 9 + 9 + 9 + 3. A limit of 0 falls back to 1400.
  const Case cases[] = {{287, 0, 1163, 1}, {1, 36, 1163, 1}, {20, 96, 1163, 2}, {20, 96, 0, 2}, {30, 36, 400, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heartbeats << " x " << c.valueBytes << " bytes, limit " << c.dtlsLimit);
    Peer peer(c.dtlsLimit);
    peer.Establish(0);
    std::vector<Chunk> heartbeats;
    for (int i = 0; i < c.heartbeats; ++i) {
      // Filling each value with its index makes a swapped or repeated ACK visible in the
      // comparison at the end.
      Chunk heartbeat{4, 0, Bytes(c.valueBytes, static_cast<uint8_t>(i))};
      heartbeats.push_back(heartbeat);
    }
    ASSERT_EQ(peer.SendOurs(heartbeats, 1), 0);
    EXPECT_EQ(peer.sent.size(), c.packets);
    const int32_t limit = c.dtlsLimit > 0 ? c.dtlsLimit : 1400;
    for (const Bytes& p : peer.sent) {
      EXPECT_LE(static_cast<int32_t>(p.size()), limit);
      EXPECT_EQ(Get32(p, 4), Peer::kPeerTag);
    }
    auto acks = peer.SentChunks(5);
    ASSERT_EQ(acks.size(), static_cast<size_t>(c.heartbeats));
    for (int i = 0; i < c.heartbeats; ++i) EXPECT_EQ(acks[i].value, heartbeats[i].value);
  }
}

TEST(SctpReceive, AbortWithAnyTagCloses) {
  Peer peer;
  peer.Establish(0);
  peer.Open(1, "input", 1);
  ASSERT_EQ(SctpIsChannelOpen(peer.a), 1);
  // The ABORT, type 6, takes effect although 0xDEAD is not the association's tag, and the DATA
  // chunk bundled behind it is not delivered.
  ASSERT_EQ(peer.Send(0xDEAD, {Chunk{6, 0, {}}, DataChunkOf(1001, 1, 1, kPpidString, kBE, "after")}, 2), 0);
  EXPECT_EQ(SctpGetState(peer.a), 0);
  EXPECT_EQ(SctpIsChannelOpen(peer.a), 0);
  EXPECT_TRUE(peer.messages.empty());
  EXPECT_EQ(SctpSendMessage(peer.a, reinterpret_cast<const uint8_t*>("x"), 1), kSctpMessageNoChannel);
}

TEST(SctpReceive, ShutdownIsAcknowledged) {
  Peer peer;
  peer.Establish(0);
  EXPECT_EQ(peer.Send(0xDEAD, {Chunk{7, 0, Bytes(4, 0)}}, 1), 0);  // another tag: skipped
  EXPECT_EQ(SctpGetState(peer.a), 1);
  // A SHUTDOWN under the right tag is answered with SHUTDOWN ACK, type 8, and the state drops to 0
  // at once, without waiting for the peer's SHUTDOWN COMPLETE.
  EXPECT_EQ(peer.SendOurs({Chunk{7, 0, Bytes(4, 0)}}, 1), 0);
  EXPECT_EQ(peer.SentChunks(8).size(), 1u);
  EXPECT_EQ(SctpGetState(peer.a), 0);
}

TEST(SctpReceive, ChunksOfOtherTagsAreRefused) {
  Peer peer;
  peer.Establish(0);
  // DATA and SACK under a foreign tag return an error, unlike the SHUTDOWN above, which is passed
  // over with result 0.
  EXPECT_EQ(peer.Send(0xDEAD, {DataChunkOf(1000, 1, 0, kPpidString, kBE, "a")}, 1), kSctpRefused);
  EXPECT_EQ(peer.Send(0xDEAD, {SackChunk(0, 0x1000)}, 1), kSctpRefused);
  EXPECT_TRUE(peer.messages.empty());
}

// The peer may skip abandoned messages more than once; each FORWARD TSN that moves the cumulative
// TSN forward must take effect.
TEST(SctpForwardTsn, EveryAdvanceIsApplied) {
  Peer peer;
  peer.Establish(0);
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidString, kBE, "m0")}, 1), 0);
  // TSN 1001 (stream 1 SSN 1) is abandoned; 1002 (SSN 2) waits behind it.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1002, 1, 2, kPpidString, kBE, "m2")}, 2), 0);
  ASSERT_EQ(peer.SendOurs({ForwardTsnChunk(1001, {{1, 1}})}, 3), 0);
  // The skip reaches 1001, and the held 1002 directly behind it carries the cumulative TSN one
  // further. With SSN 1 given up, SSN 2 is due, so "m2" comes out in the same call.
  EXPECT_EQ(peer.a->peerCumTsn, 1002u);
  ASSERT_EQ(peer.messages.size(), 2u);
  EXPECT_EQ(peer.messages[1].data, "m2");

  // A second skip: 1003 and 1004 (SSNs 3 and 4) abandoned, 1005 (SSN 5) held.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1005, 1, 5, kPpidString, kBE, "m5")}, 4), 0);
  EXPECT_EQ(peer.messages.size(), 2u);
  peer.sent.clear();
  // 1004 is ahead of the current 1002, so it is applied. Stream 1 moves on to SSN 4 + 1 = 5, which
  // releases "m5" and leaves 6 as the next one expected.
  ASSERT_EQ(peer.SendOurs({ForwardTsnChunk(1004, {{1, 4}})}, 5), 0);
  EXPECT_EQ(peer.a->peerCumTsn, 1005u);
  ASSERT_EQ(peer.messages.size(), 3u);
  EXPECT_EQ(peer.messages[2].data, "m5");
  EXPECT_EQ(peer.a->nextIncomingSsn[1], 6);
  auto sacks = peer.SentChunks(3);
  ASSERT_EQ(sacks.size(), 1u);
  EXPECT_EQ(ParseSack(sacks[0]).cumTsn, 1005u);

  // An old FORWARD TSN changes nothing but is still answered.
  peer.sent.clear();
  ASSERT_EQ(peer.SendOurs({ForwardTsnChunk(1002, {{1, 2}})}, 6), 0);
  // Taking over 1002 would move the cumulative TSN back from 1005 and the next SSN from 6 to 3,
  // and the stream would then wait for messages already passed. The SACK tells the peer where the
  // receiver really stands.
  EXPECT_EQ(peer.a->peerCumTsn, 1005u);
  EXPECT_EQ(peer.a->nextIncomingSsn[1], 6);
  EXPECT_EQ(peer.SentChunks(3).size(), 1u);
}

TEST(SctpForwardTsn, AbandonsAPartialMessage) {
  Peer peer;
  peer.Establish(0);
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1000, 1, 0, kPpidBinary, kSctpFlagBegin, "first")}, 1), 0);
  // The Begin fragment has no End yet, so its message stays open in the reassembly; the rest, TSN
  // 1001, is what the peer gives up next.
  EXPECT_EQ(peer.a->reassembly.inProgress, 1);
  ASSERT_EQ(peer.SendOurs({ForwardTsnChunk(1001, {{1, 0}})}, 2), 0);
  EXPECT_EQ(peer.a->reassembly.inProgress, 0);
  // Arrives as "next" alone only if the skip dropped the bytes of "first" and also moved the
  // stream on from SSN 0 to 1.
  ASSERT_EQ(peer.SendOurs({DataChunkOf(1002, 1, 1, kPpidBinary, kBE, "next")}, 3), 0);
  ASSERT_EQ(peer.messages.size(), 1u);
  EXPECT_EQ(peer.messages[0].data, "next");
}

}  // namespace
