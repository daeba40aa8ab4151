/*
 * Checks the header parser and its little-endian readers on headers built field by field, with no
 * compressed data behind them. The stream bytes are zeros, as only their number matters to the
 * parser.
 */
#include "setup/payload/payload_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace brindle;

// The fields take 4 + 1 + 4 + 8 = 17 bytes, so the default of 5 stream bytes gives 22, the
// shortest length accepted.
std::vector<std::uint8_t> Header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t unpacked,
                                 std::size_t streamBytes = 5) {
  std::vector<std::uint8_t> bytes = {'B', 'R', 'L', '1', properties};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(unpacked >> (8 * i)));
  bytes.insert(bytes.end(), streamBytes, 0);
  return bytes;
}

TEST(PayloadHeaderTest, LittleEndianReadsAtAnyAlignment) {
  const std::uint8_t bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(ReadLe32(bytes + 1), 0x04030201u);
  // The top byte 0x88 has its high bit set, which would expose a sign extension while the bytes
  // are joined.
  EXPECT_EQ(ReadLe64(bytes + 1), 0x8807060504030201u);
  EXPECT_EQ(ReadLe32(bytes), 0x030201FFu);
}

// The vector from Header is a temporary that lives until the end of the full expression, so its
// data() stays valid during the call.
TEST(PayloadHeaderTest, ParsesTheFields) {
  PayloadHeader header;
  // 0x5D: lc 3, lp 0, pb 2, the usual properties.
  ASSERT_TRUE(ParsePayloadHeader(Header(0x5D, 1 << 23, 12345).data(), 22, &header));
  EXPECT_EQ(header.lc, 3);
  EXPECT_EQ(header.lp, 0);
  EXPECT_EQ(header.pb, 2);
  EXPECT_EQ(header.dictionarySize, 1u << 23);
  EXPECT_EQ(header.unpackedSize, 12345u);
  // The size is 1536 << (lc + lp) plus 3694 bytes, here 12288 + 3694 = 15982; pb has no part in
  // it.
  EXPECT_EQ(header.probabilityBytes, 1536u * 8 + 3694);

  // lc 0, lp 4, pb 4 = (4 * 5 + 4) * 9 + 0.
  ASSERT_TRUE(ParsePayloadHeader(Header(216, 4096, 1).data(), 22, &header));
  EXPECT_EQ(header.lc, 0);
  EXPECT_EQ(header.lp, 4);
  EXPECT_EQ(header.pb, 4);
  EXPECT_EQ(header.probabilityBytes, 1536u * 16 + 3694);
}

TEST(PayloadHeaderTest, Rules) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
  };
  std::vector<std::uint8_t> badMagic = Header(0x5D, 4096, 1);
  badMagic[3] = '2';
  // Most limits are tried from both sides, such as a dictionary of 0x8000000 and of 0x8000001.
  // Properties 13 = 1 * 9 + 4 is lc 4 with lp 1, whose sum of 5 is one too many, while either of
  // them at 4 alone passes.
  const Case cases[] = {
      {"smallest valid", Header(0x5D, 4096, 1), true},
      {"21 bytes", Header(0x5D, 4096, 1, 4), false},
      {"magic", badMagic, false},
      {"properties 224 (lc 8 lp 4: lc + lp above 4)", Header(224, 4096, 1), false},
      {"properties 225", Header(225, 4096, 1), false},
      {"lc 4 lp 1", Header(1 * 9 + 4, 4096, 1), false},
      {"lc 4 lp 0", Header(4, 4096, 1), true},
      {"lc 0 lp 4", Header(4 * 9, 4096, 1), true},
      {"dictionary 4095", Header(0x5D, 4095, 1), false},
      {"dictionary 128 MiB", Header(0x5D, 0x8000000, 1), true},
      {"dictionary above 128 MiB", Header(0x5D, 0x8000001, 1), false},
      {"dictionary negative as signed", Header(0x5D, 0x80001000, 1), false},
      {"unpacked size 0", Header(0x5D, 4096, 0), false},
      {"unpacked size 128 MiB", Header(0x5D, 4096, 134217728), true},
      {"unpacked size above 128 MiB", Header(0x5D, 4096, 134217729), false},
      {"unpacked size unknown (all ones)", Header(0x5D, 4096, ~0ull), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadHeader header;
    EXPECT_EQ(ParsePayloadHeader(c.bytes.data(), c.bytes.size(), &header), c.valid);
  }
  PayloadHeader header;
  // The length of 40 would be enough, so the null pointer itself must be what is refused.
  EXPECT_FALSE(ParsePayloadHeader(nullptr, 40, &header));
}

}  // namespace
