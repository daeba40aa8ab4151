// A scripted browser for the association tests: builds the packets a peer would send, records
// what the association sends and delivers, and parses it back into chunks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtc/sctp/data_channel.h"
#include "rtc/sctp/sctp_association.h"
#include "rtc/sctp/sctp_association_block.h"

namespace sctp_test {

using Bytes = std::vector<uint8_t>;

// Runs a real association against hand-built packets. The chunk builders return a Chunk holding
// only type, flags and value; Packet adds the headers, padding and checksum, and Peer passes the
// bytes to SctpHandlePacket. What the association emits comes back through callbacks into vectors
// on Peer, where ParseChunks, ParseSack and ParseData split it into fields. A test calls Establish
// before Open, and clears the recorded packets itself when it wants to see only the next reaction.
struct Chunk {
  uint8_t type = 0;
  uint8_t flags = 0;
  Bytes value;
};

struct Sack {
  uint32_t cumTsn = 0;
  uint32_t window = 0;
  // Offsets from cumTsn with both ends included: cumTsn 1000 and {2, 3} report TSNs 1002 and 1003.
  std::vector<std::pair<uint16_t, uint16_t>> gaps;
  std::vector<uint32_t> duplicates;
};

struct DataChunk {
  uint8_t flags = 0;
  uint32_t tsn = 0;
  uint16_t streamId = 0;
  uint16_t ssn = 0;
  uint32_t ppid = 0;
  Bytes payload;
};

struct Delivered {
  uint16_t streamId;
  uint32_t ppid;
  std::string data;
};

// High byte first, as on the wire: port 5000 (0x1388) becomes 13 88.
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
// Neither reader checks bounds, so the caller must know that two or four bytes exist at the
// offset.
inline uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
inline uint32_t Get32(const Bytes& b, size_t at) { return static_cast<uint32_t>(Get16(b, at)) << 16 | Get16(b, at + 2); }

inline Bytes Packet(uint32_t tag, const std::vector<Chunk>& chunks, uint16_t srcPort = 5000, uint16_t dstPort = 5000) {
  Bytes p;
  Put16(p, srcPort);
  Put16(p, dstPort);
  Put32(p, tag);
  // The checksum field has to be zero while SctpChecksum runs; bytes 8 to 11 are filled in
  // afterwards.
  Put32(p, 0);
  for (const Chunk& c : chunks) {
    p.push_back(c.type);
    p.push_back(c.flags);
    // The length counts the 4-byte chunk header but not the padding: a 5-byte value gives 9,
    // followed by 3 zero bytes. Padding by the total packet size works because the common header
    // is 12 bytes, itself a multiple of 4.
    Put16(p, static_cast<uint16_t>(4 + c.value.size()));
    p.insert(p.end(), c.value.begin(), c.value.end());
    while (p.size() % 4) p.push_back(0);
  }
  uint32_t crc = SctpChecksum(p.data(), static_cast<int32_t>(p.size()));
  // Stored low byte first, unlike the fields written by Put16 and Put32.
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return p;
}

inline std::vector<Chunk> ParseChunks(const Bytes& packet) {
  std::vector<Chunk> chunks;
  for (size_t offset = 12; offset + 4 <= packet.size();) {
    uint16_t length = Get16(packet, offset + 2);
    // A length below 4 cannot cover the chunk's own header, and zero would keep the loop at one
    // offset forever. Parsing stops here and returns the chunks read so far. The packet's checksum
    // is not looked at.
    if (length < 4 || offset + length > packet.size()) break;
    chunks.push_back({packet[offset], packet[offset + 1],
                      Bytes(packet.begin() + static_cast<long>(offset) + 4, packet.begin() + static_cast<long>(offset) + length)});
    // The next chunk starts on a 4-byte boundary: length 9 moves the offset by 12.
    offset += (length + 3u) & ~3u;
  }
  return chunks;
}

inline Chunk InitChunk(uint32_t initiateTag, uint32_t initialTsn, uint32_t window = 0x20000) {
  Chunk c{1, 0, {}};
  Put32(c.value, initiateTag);
  Put32(c.value, window);
  Put16(c.value, 1024);
  Put16(c.value, 1024);
  Put32(c.value, initialTsn);
  return c;
}

// The value is 12 fixed bytes followed by the payload, the layout ParseData takes apart. The
// caller picks TSN, SSN and flags, so gaps, repeats and lone fragments can all be expressed.
inline Chunk DataChunkOf(uint32_t tsn, uint16_t streamId, uint16_t ssn, uint32_t ppid, uint8_t flags,
                         const std::string& payload) {
  Chunk c{0, flags, {}};
  Put32(c.value, tsn);
  Put16(c.value, streamId);
  Put16(c.value, ssn);
  Put32(c.value, ppid);
  c.value.insert(c.value.end(), payload.begin(), payload.end());
  return c;
}

// Gap blocks are written exactly as given, without sorting or range checks, so a test can send
// reversed, overlapping or zero offsets. The duplicate count is fixed at 0.
inline Chunk SackChunk(uint32_t cumTsn, uint32_t window, const std::vector<std::pair<uint16_t, uint16_t>>& gaps = {}) {
  Chunk c{3, 0, {}};
  Put32(c.value, cumTsn);
  Put32(c.value, window);
  Put16(c.value, static_cast<uint16_t>(gaps.size()));
  Put16(c.value, 0);
  for (auto [start, end] : gaps) {
    Put16(c.value, start);
    Put16(c.value, end);
  }
  return c;
}

inline Chunk ForwardTsnChunk(uint32_t newCumTsn, const std::vector<std::pair<uint16_t, uint16_t>>& streams = {}) {
  Chunk c{192, 0, {}};
  Put32(c.value, newCumTsn);
  for (auto [stream, ssn] : streams) {
    Put16(c.value, stream);
    Put16(c.value, ssn);
  }
  return c;
}

inline std::string DcepOpen(const std::string& label, const std::string& protocol = "") {
  // Braces make this a two-element list, message type 3 and channel type 0, not three zero bytes.
  // With the fields below the header is 12 bytes, so the label "input" gives a 17-byte message.
  Bytes b{3, 0};
  Put16(b, 0);
  Put32(b, 0);
  Put16(b, static_cast<uint16_t>(label.size()));
  Put16(b, static_cast<uint16_t>(protocol.size()));
  std::string s(b.begin(), b.end());
  return s + label + protocol;
}

inline Sack ParseSack(const Chunk& c) {
  Sack s;
  s.cumTsn = Get32(c.value, 0);
  s.window = Get32(c.value, 4);
  uint16_t gaps = Get16(c.value, 8);
  uint16_t dups = Get16(c.value, 10);
  // Shared by both loops: duplicates begin where the last gap block ended, so with two blocks they
  // start at 20.
  size_t at = 12;
  for (uint16_t i = 0; i < gaps; ++i, at += 4) s.gaps.push_back({Get16(c.value, at), Get16(c.value, at + 2)});
  for (uint16_t i = 0; i < dups; ++i, at += 4) s.duplicates.push_back(Get32(c.value, at));
  return s;
}

inline DataChunk ParseData(const Chunk& c) {
  DataChunk d;
  d.flags = c.flags;
  d.tsn = Get32(c.value, 0);
  d.streamId = Get16(c.value, 4);
  d.ssn = Get16(c.value, 6);
  d.ppid = Get32(c.value, 8);
  d.payload.assign(c.value.begin() + 12, c.value.end());
  return d;
}

// The association under test plus a scripted peer.
class Peer {
 public:
  static constexpr uint32_t kPeerTag = 0x5EED1234;
  static constexpr uint32_t kPeerInitialTsn = 1000;

  explicit Peer(int32_t packetLimit = 0) : packetLimit_(packetLimit) {
    SctpAssociationConfig config{};
    // The callbacks get this pointer back as self, so the object must stay at its address while
    // the association lives; that is why copying is deleted.
    config.userData = this;
    config.output = [](void* self, const uint8_t* packet, int32_t length) {
      auto* peer = static_cast<Peer*>(self);
      // A refused packet is not recorded, so to the test it looks as if nothing was sent.
      if (peer->failOutput) return -1;
      peer->sent.emplace_back(packet, packet + length);
      return static_cast<int>(length);
    };
    config.packetLimit = [](void* self) { return static_cast<Peer*>(self)->packetLimit_; };
    config.onOpen = [](void* self, uint16_t streamId, const char* label) {
      static_cast<Peer*>(self)->opens.push_back({streamId, 0, label});
    };
    config.onMessage = [](void* self, uint16_t streamId, uint32_t ppid, const uint8_t* data, uint32_t length) {
      static_cast<Peer*>(self)->messages.push_back({streamId, ppid, std::string(data, data + length)});
    };
    a = SctpAssociationCreate(&config);
  }
  ~Peer() { SctpAssociationFree(a); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int Send(uint32_t tag, const std::vector<Chunk>& chunks, uint64_t nowMs) {
    Bytes p = Packet(tag, chunks);
    return SctpHandlePacket(a, p.data(), static_cast<int32_t>(p.size()), nowMs);
  }
  int SendOurs(const std::vector<Chunk>& chunks, uint64_t nowMs) { return Send(a->localTag, chunks, nowMs); }

  // INIT, and the cookie of the INIT ACK.
  Bytes RequestCookie(uint64_t nowMs) {
    sent.clear();
    // An INIT carries verification tag 0, because the sender does not yet know the other side's
    // tag.
    EXPECT_EQ(Send(0, {InitChunk(kPeerTag, kPeerInitialTsn)}, nowMs), 0);
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    auto chunks = ParseChunks(sent[0]);
    EXPECT_EQ(chunks.size(), 1u);
    // Refers into chunks, which holds its own copy of the bytes, so clearing sent below does not
    // invalidate it.
    const Bytes& v = chunks[0].value;
    sent.clear();
    // Skips the 16 fixed bytes of the INIT ACK and a 4-byte parameter header, which requires the
    // cookie to be the first parameter.
    return Bytes(v.begin() + 20, v.begin() + 20 + kSctpCookieBytes);
  }

  // Sends the cookie back as a COOKIE ECHO (type 10). A failed ASSERT only leaves this function;
  // the caller carries on.
  void Establish(uint64_t nowMs) {
    Bytes cookie = RequestCookie(nowMs);
    ASSERT_EQ(Send(a->localTag, {Chunk{10, 0, cookie}}, nowMs), 0);
    ASSERT_EQ(SctpGetState(a), 1);
    sent.clear();
  }

  // Opens a channel as the browser would and returns the next peer TSN to use.
  void Open(uint16_t streamId, const std::string& label, uint64_t nowMs) {
    // Uses up one TSN and one SSN of the stream: the first Open on stream 1 sends TSN 1000 with
    // SSN 0 and leaves 1001 and 1.
    ASSERT_EQ(SendOurs({DataChunkOf(nextPeerTsn++, streamId, nextPeerSsn[streamId]++, kPpidDcep, kSctpFlagBegin | kSctpFlagEnd,
                                    DcepOpen(label))},
                       nowMs),
              0);
  }

  std::vector<Chunk> SentChunks(uint8_t type) const {
    std::vector<Chunk> out;
    for (const Bytes& p : sent)
      for (Chunk& c : ParseChunks(p))
        if (c.type == type) out.push_back(c);
    return out;
  }
  // Lists DATA chunks in sending order, one entry per transmission, so a retransmitted TSN shows
  // up again unless sent was cleared.
  std::vector<DataChunk> SentData() const {
    std::vector<DataChunk> out;
    for (const Chunk& c : SentChunks(0)) out.push_back(ParseData(c));
    return out;
  }

  SctpAssociation* a = nullptr;
  std::vector<Bytes> sent;
  std::vector<Delivered> opens;  // ppid unused, data holds the label
  std::vector<Delivered> messages;
  bool failOutput = false;
  // Starts at the initial TSN announced in the INIT, so the first DATA chunk is the one the
  // association expects next.
  uint32_t nextPeerTsn = kPeerInitialTsn;
  // One counter per possible stream id, so any uint16_t is a valid index; this adds 128 KiB to
  // each Peer.
  uint16_t nextPeerSsn[65536] = {};

 private:
  int32_t packetLimit_;
};

}  // namespace sctp_test
