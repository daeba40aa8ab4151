/*
 * Checks the CRC-32C code at each level: fixed vectors through the one-shot Crc32c, the running
 * Crc32cUpdate over two pieces, and the sliced and instruction variants against a plain loop over
 * the byte table. The update functions take and return the raw register, so a caller starts at
 * 0xFFFFFFFF and inverts the last result, which the one-shot does itself. The last test ties
 * SctpChecksum to the same function.
 */
#include "rtc/sctp/crc32c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/sctp/sctp_association_block.h"

namespace {

TEST(Crc32c, MatchesTheRfc3720Vectors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t crc;
  };
  std::vector<uint8_t> ascending(32), descending(32);
  for (int i = 0; i < 32; ++i) {
    ascending[i] = static_cast<uint8_t>(i);
    descending[i] = static_cast<uint8_t>(31 - i);
  }
  const std::string digits = "123456789";
  const Case cases[] = {
      {"32 zero bytes", std::vector<uint8_t>(32, 0x00), 0x8A9136AA},
      {"32 0xFF bytes", std::vector<uint8_t>(32, 0xFF), 0x62A8AB43},
      {"ascending", ascending, 0x46DD794E},
      {"descending", descending, 0x113FDB5C},
      {"check string", std::vector<uint8_t>(digits.begin(), digits.end()), 0xE3069283},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crc32c(c.data.data(), c.data.size()), c.crc);
  }
}

TEST(Crc32c, UpdateContinuesAcrossPieces) {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The first result goes in uninverted as the start of the second call; inverting between pieces
  // would break the chain.
  uint32_t crc = Crc32cUpdate(0xFFFFFFFF, data.data(), 33);
  crc = ~Crc32cUpdate(crc, data.data() + 33, 67);
  EXPECT_EQ(crc, Crc32c(data.data(), data.size()));
}

// Both ways agree with the byte-at-a-time table at every length and alignment a packet has.
TEST(Crc32c, InstructionAndSlicingTableAgreeWithTheByteTable) {
  const uint32_t* table = BuildCrc32cTable();
  std::vector<uint8_t> data(1500);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
  // The largest pair, offset 7 with length 1493, ends exactly at the buffer's 1500 bytes.
  for (size_t offset : {0u, 1u, 3u, 7u})
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 63u, 1163u, 1400u, 1493u}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << length);
      uint32_t expected = 0xFFFFFFFF;
      for (size_t i = 0; i < length; ++i) expected = table[(expected ^ data[offset + i]) & 0xFF] ^ (expected >> 8);
      EXPECT_EQ(Crc32cUpdateSliced(0xFFFFFFFF, data.data() + offset, length), expected);
      if (Crc32cHasInstruction()) {
        EXPECT_EQ(Crc32cUpdateInstruction(0xFFFFFFFF, data.data() + offset, length), expected);
      }
      EXPECT_EQ(Crc32cUpdate(0x12345678, data.data() + offset, length),
                Crc32cUpdateSliced(0x12345678, data.data() + offset, length));
    }
}

TEST(SctpChecksum, CountsTheChecksumFieldAsZero) {
  std::vector<uint8_t> packet(32, 0xAB);
  // Taken while bytes 8 to 11 still hold 0xAB, so it matches the zeroed packet only if those four
  // are counted as zero.
  uint32_t withField = SctpChecksum(packet.data(), 32);
  packet[8] = packet[9] = packet[10] = packet[11] = 0;
  EXPECT_EQ(withField, Crc32c(packet.data(), packet.size()));
}

}  // namespace
