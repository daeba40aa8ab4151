// RTP headers and extensions, NAL iteration, and the H.264/H.265 packetisers into the queue.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rtc/byte_order.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/h265_packetizer.h"
#include "rtc/rtp/nal_unit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A copy of one queued packet, so it stays valid after its slot has been popped.
struct Packet {
  bool marker;
  std::uint8_t payloadType;
  std::uint16_t seq;
  std::uint32_t timestamp;
  std::uint32_t ssrc;
  int headerLength;
  Bytes payload;
};

// Byte 1 holds the marker in its top bit and the payload type in the other seven: 0xE0 is a marked
// packet of type 96. The header length comes from the slot and isn't worked out from the packet,
// so the tests check it separately.
Packet ParsePacket(const VideoPacketSlot& slot) {
  Packet p;
  p.marker = slot.packet[1] & 0x80;
  p.payloadType = slot.packet[1] & 0x7F;
  p.seq = ReadBe16(slot.packet + 2);
  p.timestamp = ReadBe32(slot.packet + 4);
  p.ssrc = ReadBe32(slot.packet + 8);
  p.headerLength = slot.headerLength;
  p.payload.assign(slot.packet + slot.headerLength, slot.packet + slot.length);
  return p;
}

// Owns the queue and the stream that a sink points to, so a sink must not outlive its fixture. An
// extension id of 0 leaves that extension out.
struct Fixture {
  std::unique_ptr<VideoPacketQueue> queue = std::make_unique<VideoPacketQueue>();
  RtpStream stream;

  explicit Fixture(int playoutId = 0, int transportId = 0, std::uint16_t budget = 1180) {
    VideoQueueInit(queue.get());
    RtpStreamInit(&stream, 0x11223344, 96, budget);
    RtpSetPlayoutDelayExtId(&stream, playoutId);
    RtpSetTransportCcExtId(&stream, transportId);
  }
  // The tests take a new sink for each frame. 1234 is the enqueue time, which the last test finds
  // again in the slot.
  FramePacketSink Sink() { return MakeFramePacketSink(queue.get(), nullptr, &stream, 1234); }
  // Copies each packet before popping its slot and leaves the queue empty.
  std::vector<Packet> Drain() {
    std::vector<Packet> out;
    while (VideoPacketSlot* slot = VideoQueuePeek(queue.get())) {
      out.push_back(ParsePacket(*slot));
      VideoQueuePop(queue.get());
    }
    return out;
  }
};

// The size must be at least 1, since the header overwrites the first byte. The default fill has no
// zeros, so the body can't be mistaken for a start code.
Bytes Nal(std::uint8_t header, std::size_t size, std::uint8_t fill = 0x5A) {
  Bytes b(size, fill);
  b[0] = header;
  return b;
}

// A four-byte code is the three-byte one with another zero in front.
Bytes AnnexB(const std::vector<Bytes>& units, bool fourByteCodes = true) {
  Bytes out;
  for (const auto& u : units) {
    if (fourByteCodes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes LengthPrefixed(const std::vector<Bytes>& units) {
  Bytes out;
  for (const auto& u : units) {
    std::uint8_t len[4];
    WriteBe32(len, static_cast<std::uint32_t>(u.size()));
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Collects what the cursor yields, so one table can cover both stream formats.
std::vector<Bytes> Units(const Bytes& data, bool lengthPrefixed) {
  std::vector<Bytes> out;
  NalCursor c = MakeNalCursor(data.data(), data.size(), lengthPrefixed);
  const std::uint8_t* unit;
  std::size_t size;
  while (NextNalUnit(&c, &unit, &size)) out.emplace_back(unit, unit + size);
  return out;
}

}  // namespace

TEST(RtpStreamTest, ExtensionLayouts) {
  // The block is a 4-byte header plus the elements, padded to whole words. The playout delay takes
  // 4 bytes and the transport-wide number 3, so either alone gives 8 and both give 4 + 7, padded
  // to 12. One-byte headers use ids 1 to 14, so 15 and -1 act like 0. An offset of 0 means there
  // is no transport-wide field.
  struct Case {
    int playoutId, transportId;
    int block, header, seqOffset;
  } cases[] = {
      {0, 0, 0, 12, 0}, {3, 0, 8, 20, 0}, {0, 5, 8, 20, 17}, {3, 5, 12, 24, 21}, {15, 0, 0, 12, 0}, {0, -1, 0, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.playoutId << "/" << c.transportId);
    Fixture f(c.playoutId, c.transportId);
    f.stream.playoutDelay = 10;
    EXPECT_EQ(RtpExtensionBlockSize(&f.stream), c.block);
    EXPECT_EQ(RtpHeaderSize(&f.stream), c.header);
    EXPECT_EQ(RtpTransportSeqOffset(&f.stream), c.seqOffset);
    // Extensions come out of the packet budget, so a packet doesn't grow when they are switched
    // on.
    EXPECT_EQ(RtpPayloadBudget(&f.stream), 1180 - c.block);
    std::uint8_t out[64] = {};
    ASSERT_EQ(WriteRtpHeader(&f.stream, out, true, 0xABCD, 0x01020304), c.header);
    // 0x10 is the extension bit. It must be clear when no block follows, or a receiver would read
    // payload as extension.
    EXPECT_EQ(out[0], c.block ? 0x90 : 0x80);
    EXPECT_EQ(out[1], 0x80 | 96);
    EXPECT_EQ(ReadBe16(out + 2), 0xABCD);
    EXPECT_EQ(ReadBe32(out + 4), 0x01020304u);
    EXPECT_EQ(ReadBe32(out + 8), 0x11223344u);
    if (c.block) {
      EXPECT_EQ(out[12], 0xBE);
      EXPECT_EQ(out[13], 0xDE);
      // Counted in words without the 4-byte block header: 1 for a block of 8 bytes, 2 for 12.
      EXPECT_EQ(ReadBe16(out + 14), (c.block - 4) / 4);
    }
    if (c.playoutId == 3) {
      // An element's length is stored less one, so the three bytes of the playout delay give 2.
      EXPECT_EQ(out[16], (3 << 4) | 2);
      EXPECT_EQ(ReadBe24(out + 17), 10u);  // minimum 0, maximum 100 ms
    }
    if (c.seqOffset) {
      EXPECT_EQ(out[c.seqOffset - 1], (5 << 4) | 1);
      // The number is written as zero; the offset tells the caller where to put the real one.
      EXPECT_EQ(ReadBe16(out + c.seqOffset), 0);
    }
  }
}

TEST(RtpStreamTest, InitBudgetAndSequence) {
  RtpStream s;
  RtpStreamInit(&s, 1, 100, 200);
  // 200 is too small a budget and is replaced by 1180, while the 1200 below is kept.
  EXPECT_EQ(s.packetBudget, 1180);
  EXPECT_EQ(s.nextSequenceNumber, 1);
  RtpStreamInit(&s, 1, 100, 1200);
  EXPECT_EQ(s.packetBudget, 1200);
  // A budget that the extensions would shrink to 16 bytes or less is taken whole.
  RtpStreamInit(&s, 1, 100, 260);
  RtpSetTransportCcExtId(&s, 2);
  RtpSetPlayoutDelayExtId(&s, 3);
  // Both extensions together take 12 bytes: 260 - 12 = 248.
  EXPECT_EQ(RtpPayloadBudget(&s), 248);
}

TEST(RtpStreamTest, PlayoutDelayHint) {
  // The steps share one stream and their order matters, because the hint has hysteresis. 17 ms
  // keeps whatever was set before, first 2 and later 10. An RTT of 0 or less is no measurement and
  // changes nothing. 2.9 already gives 0 where 3 gives 2, and 20 is enough for 10.
  struct Step {
    double rtt;
    std::uint32_t want;
  } steps[] = {{2, 0}, {10, 2}, {17, 2}, {40, 10}, {17, 10}, {0, 10}, {-5, 10}, {2.9, 0}, {3, 2}, {15, 2}, {20, 10}};
  RtpStream s;
  RtpStreamInit(&s, 1, 96, 1180);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.rtt);
    RtpSetPlayoutDelayHint(&s, step.rtt);
    EXPECT_EQ(s.playoutDelay.load(), step.want);
  }
}

TEST(NalUnitTest, AnnexBAndLengthPrefixed) {
  // A zero ahead of a three-byte code belongs to the code and not to the unit before it. In the
  // prefixed format a length of zero, one past the end or one cut short stops the walk: units
  // already found stay, and later ones are not looked for.
  struct Case {
    const char* name;
    Bytes data;
    bool lengthPrefixed;
    std::vector<Bytes> want;
  } cases[] = {
      {"four-byte codes", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3}, false, {{0x67, 1, 2}, {0x68, 3}}},
      {"three-byte codes", {0, 0, 1, 0x65, 9, 0, 0, 1, 0x41}, false, {{0x65, 9}, {0x41}}},
      {"zero before code", {0, 0, 1, 0x65, 9, 0, 0, 0, 1, 0x41}, false, {{0x65, 9}, {0x41}}},
      {"only start codes", {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1}, false, {}},
      {"no start code", {0x65, 1, 2, 3}, false, {}},
      {"empty", {}, false, {}},
      {"prefixed", {0, 0, 0, 2, 0x67, 1, 0, 0, 0, 1, 0x68}, true, {{0x67, 1}, {0x68}}},
      {"prefix zero ends", {0, 0, 0, 1, 0x67, 0, 0, 0, 0, 0, 0, 0, 1, 0x68}, true, {{0x67}}},
      {"prefix overruns", {0, 0, 0, 1, 0x67, 0, 0, 0, 9, 0x68}, true, {{0x67}}},
      {"prefix cut", {0, 0, 0, 1, 0x67, 0, 0}, true, {{0x67}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Units(c.data, c.lengthPrefixed), c.want);
  }
}

TEST(H264PacketizerTest, LargeIdrBecomesFiveFuAFragments) {
  Fixture f(3, 5);  // both extensions: 1,168 bytes of payload budget
  ASSERT_EQ(RtpPayloadBudget(&f.stream), 1168);
  Bytes idr = Nal(0x65, 5000);
  // The varying bytes reveal fragments that are swapped, repeated or shifted. Neighbours differ by
  // 7, so two zeros never meet and no start code arises inside the unit.
  for (std::size_t i = 1; i < idr.size(); ++i) idr[i] = static_cast<std::uint8_t>(i * 7);
  Bytes au = AnnexB({idr});
  FramePacketSink sink = f.Sink();
  // A fragment spends two bytes on its own headers, leaving 1166. The NAL header isn't sent as
  // such, so 4999 bytes remain: four full fragments and one of 335.
  EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), false, 9000, true, nullptr, 0, nullptr, 0, &sink), 5);
  auto packets = f.Drain();
  ASSERT_EQ(packets.size(), 5u);
  Bytes rebuilt = {0x65};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& p = packets[i];
    EXPECT_EQ(p.seq, 1 + i);
    EXPECT_EQ(p.timestamp, 9000u);
    EXPECT_EQ(p.headerLength, 24);
    EXPECT_EQ(p.marker, i == 4);
    ASSERT_GE(p.payload.size(), 2u);
    // The indicator keeps the top three bits of the NAL header and puts type 28 in place of its
    // own, here 0x7C. The next byte carries the original type 5 with the start and end flags:
    // 0x85, 0x05 and finally 0x45. Together they let a receiver rebuild 0x65.
    EXPECT_EQ(p.payload[0], (0x65 & 0xE0) | 28);
    EXPECT_EQ(p.payload[1], (i == 0 ? 0x80 : 0) | (i == 4 ? 0x40 : 0) | 5);
    EXPECT_EQ(p.payload.size() - 2, i < 4 ? 1166u : 4999u - 4 * 1166);
    rebuilt.insert(rebuilt.end(), p.payload.begin() + 2, p.payload.end());
  }
  EXPECT_EQ(rebuilt, idr);
  EXPECT_EQ(f.stream.packetsSent, 5u);
  // The count covers payload with the fragment headers, 5009 bytes, but not the RTP headers.
  EXPECT_EQ(f.stream.octetsSent, 4999u + 5 * 2);
  EXPECT_EQ(f.stream.lastRtpTimestamp, 9000u);
  EXPECT_EQ(f.stream.nextSequenceNumber, 6);
}

TEST(H264PacketizerTest, KeyframeGetsStapAAndDeltaFrameDoesNot) {
  Bytes sps = Nal(0x67, 20), pps = Nal(0x48, 6);  // NRI 3 and 2
  Bytes au = LengthPrefixed({Nal(0x65, 300), Nal(0x65, 200)});
  {
    Fixture f;
    FramePacketSink sink = f.Sink();
    EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), true, 1, true, sps.data(), sps.size(), pps.data(),
                            pps.size(), &sink),
              3);
    auto packets = f.Drain();
    ASSERT_EQ(packets.size(), 3u);
    // The aggregate takes the higher importance of the two sets, 3 from the SPS, which gives 0x78.
    // A 16-bit length precedes each set.
    Bytes stap = {0x60 | 24, 0, 20};
    stap.insert(stap.end(), sps.begin(), sps.end());
    stap.insert(stap.end(), {0, 6});
    stap.insert(stap.end(), pps.begin(), pps.end());
    EXPECT_EQ(packets[0].payload, stap);
    // The marker ends the access unit, so neither the parameter sets nor the first slice may carry
    // it.
    EXPECT_FALSE(packets[0].marker);
    EXPECT_FALSE(packets[1].marker);
    EXPECT_TRUE(packets[2].marker);
    EXPECT_EQ(packets[1].payload.size(), 300u);
  }
  {
    Fixture f;
    FramePacketSink sink = f.Sink();
    // The same sets are passed again, but the keyframe flag is false, so they are not sent.
    EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), true, 1, false, sps.data(), sps.size(), pps.data(),
                            pps.size(), &sink),
              2);
    EXPECT_EQ(f.Drain()[0].payload.size(), 300u);
  }
  {
    // Parameter sets too large for one STAP-A go as two single packets.
    Fixture f;
    // Together they would need 1 + 2 + 1000 + 2 + 200 = 1205 bytes against a budget of 1180.
    Bytes bigSps = Nal(0x67, 1000), bigPps = Nal(0x68, 200);
    FramePacketSink sink = f.Sink();
    EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), true, 1, true, bigSps.data(), bigSps.size(),
                            bigPps.data(), bigPps.size(), &sink),
              4);
    auto packets = f.Drain();
    EXPECT_EQ(packets[0].payload, bigSps);
    EXPECT_EQ(packets[1].payload, bigPps);
    EXPECT_FALSE(packets[1].marker);
  }
}

TEST(H264PacketizerTest, EmptyAccessUnitGivesNoPackets) {
  Fixture f;
  // Two start codes with nothing behind them. Both packetisers report 0 packets, which is distinct
  // from the -1 of a full queue.
  Bytes au = {0, 0, 0, 1, 0, 0, 1};
  FramePacketSink sink = f.Sink();
  EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), false, 1, true, nullptr, 0, nullptr, 0, &sink), 0);
  EXPECT_EQ(PacketizeH265(&f.stream, au.data(), au.size(), false, 1, true, nullptr, 0, nullptr, 0, nullptr, 0, &sink),
            0);
  EXPECT_TRUE(f.Drain().empty());
}

TEST(H265PacketizerTest, ParameterSetsAndUnitKinds) {
  // An H.265 NAL header is two bytes, so one-byte sets can't be aggregated and go out singly. The
  // last row would need 2 + 6 + 24 + 1160 + 8 = 1200 bytes and the budget is 1172, though each set
  // fits alone.
  struct Case {
    const char* name;
    Bytes vps, sps, pps;
    int wantPrefixPackets;
  } cases[] = {
      {"one-byte sets go single", {0x40}, {0x42}, {0x44}, 3},
      {"aggregation packet", Nal(0x40, 24), Nal(0x42, 40), Nal(0x44, 8), 1},
      {"too large for one packet", Nal(0x40, 24), Nal(0x42, 1160), Nal(0x44, 8), 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The low bits of the second byte hold the temporal id plus one, here 1, 3 and 2, so that the
    // aggregate's minimum can be told from the others. One-byte sets have no second byte to write.
    if (c.vps.size() > 1) c.vps[1] = 0x01, c.sps[1] = 0x03, c.pps[1] = 0x02;
    Fixture f(0, 7);
    Bytes idr = Nal(0x26, 3000);  // IDR_W_RADL, type 19
    idr[1] = 0x01;
    Bytes au = AnnexB({idr}, false);
    FramePacketSink sink = f.Sink();
    int n = PacketizeH265(&f.stream, au.data(), au.size(), false, 5, true, c.vps.data(), c.vps.size(), c.sps.data(),
                          c.sps.size(), c.pps.data(), c.pps.size(), &sink);
    int budget = RtpPayloadBudget(&f.stream);
    // A fragment spends three bytes on headers, and the unit's own two are not sent as such.
    // Rounded up, 2998 / 1169 gives 3.
    int fragments = (3000 - 2 + budget - 4) / (budget - 3);
    EXPECT_EQ(n, c.wantPrefixPackets + fragments);
    auto packets = f.Drain();
    ASSERT_EQ(static_cast<int>(packets.size()), n);
    if (c.wantPrefixPackets == 1) {
      const Bytes& ap = packets[0].payload;
      EXPECT_EQ(ap[0], 48 << 1);
      EXPECT_EQ(ap[1], 1);  // lowest TID of the three
      EXPECT_EQ(ReadBe16(&ap[2]), 24);
      EXPECT_EQ(ap.size(), 2u + 3 * 2 + 24 + 40 + 8);
    } else {
      EXPECT_EQ(packets[0].payload, c.vps);
      EXPECT_EQ(packets[1].payload, c.sps);
      EXPECT_EQ(packets[2].payload, c.pps);
    }
    Bytes rebuilt = {idr[0], idr[1]};
    for (int i = c.wantPrefixPackets; i < n; ++i) {
      SCOPED_TRACE(i);
      const Bytes& p = packets[static_cast<std::size_t>(i)].payload;
      bool first = i == c.wantPrefixPackets, last = i == n - 1;
      EXPECT_EQ(p[0], 49 << 1);
      EXPECT_EQ(p[1], 0x01);
      // The third byte holds the flags and the original type: 0x93 first, 0x13 in the middle and
      // 0x53 last.
      EXPECT_EQ(p[2], (first ? 0x80 : 0) | (last ? 0x40 : 0) | 19);
      EXPECT_EQ(packets[static_cast<std::size_t>(i)].marker, last);
      EXPECT_LE(static_cast<int>(p.size()), budget);
      rebuilt.insert(rebuilt.end(), p.begin() + 3, p.end());
    }
    EXPECT_EQ(rebuilt, idr);
  }
}

TEST(H265PacketizerTest, SmallUnitsGoSingleWithMarkerOnTheLast) {
  Fixture f;
  // The first unit is a bare two-byte header without a body, and it still gets a packet of its
  // own.
  Bytes au = AnnexB({{0x46, 0x01}, {0x02, 0x01, 0xAA}, Nal(0x02, 500)});
  FramePacketSink sink = f.Sink();
  EXPECT_EQ(PacketizeH265(&f.stream, au.data(), au.size(), false, 5, false, nullptr, 0, nullptr, 0, nullptr, 0, &sink),
            3);
  auto packets = f.Drain();
  EXPECT_EQ(packets[0].payload, (Bytes{0x46, 0x01}));
  EXPECT_FALSE(packets[1].marker);
  EXPECT_TRUE(packets[2].marker);
}

TEST(FramePacketSinkTest, FullQueueFailsTheFrame) {
  Fixture f;
  Bytes au = AnnexB({Nal(0x41, 100)});
  // A unit of 100 bytes makes one packet, so this fills the queue exactly.
  for (std::uint32_t i = 0; i < kVideoQueueSlots; ++i) {
    FramePacketSink sink = f.Sink();
    ASSERT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), false, i, false, nullptr, 0, nullptr, 0, &sink), 1);
  }
  FramePacketSink sink = f.Sink();
  EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), false, 0, false, nullptr, 0, nullptr, 0, &sink), -1);
  EXPECT_TRUE(sink.overflow);
  EXPECT_EQ(f.queue->drops.load(), 1u);
  // One free slot is enough for the next frame. It uses a new sink, since the overflow flag
  // belongs to the old one.
  VideoQueuePop(f.queue.get());
  FramePacketSink again = f.Sink();
  EXPECT_EQ(PacketizeH264(&f.stream, au.data(), au.size(), false, 0, false, nullptr, 0, nullptr, 0, &again), 1);
}

TEST(FramePacketSinkTest, CommitRejectsBadLengths) {
  Fixture f;
  // The two lengths lie just outside the accepted range, which ends at 1468.
  for (std::size_t length : {std::size_t{0}, std::size_t{1469}}) {
    SCOPED_TRACE(length);
    FramePacketSink sink = f.Sink();
    ASSERT_NE(FramePacketReserve(&sink), nullptr);
    EXPECT_EQ(FramePacketCommit(&sink, length), -1);
    EXPECT_TRUE(sink.overflow);
  }
  FramePacketSink sink = f.Sink();
  ASSERT_NE(FramePacketReserve(&sink), nullptr);
  EXPECT_EQ(FramePacketCommit(&sink, 1468), 0);
  // The first packet in the queue is the one of 1468 bytes, so the rejected commits above queued
  // nothing.
  VideoPacketSlot* slot = VideoQueuePeek(f.queue.get());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->length, 1468);
  EXPECT_EQ(slot->enqueueMs, 1234u);
}
