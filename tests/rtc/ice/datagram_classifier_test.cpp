/*
 * Checks that a datagram's first byte selects STUN (0 to 3), DTLS (20 to 63) or RTP (128 to 191),
 * and that a second byte of 192 to 223 turns RTP into RTCP, using values at the edges of these
 * ranges.
 */
#include "rtc/ice/datagram_classifier.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DatagramClassifier, DemultiplexesByTheFirstByte) {
  struct Case {
    std::uint8_t first;
    std::uint8_t second;
    int kind;
  };
  const Case cases[] = {
      {0, 1, kDatagramStun},    {1, 1, kDatagramStun},     {3, 0, kDatagramStun},   {4, 0, kDatagramOther},
      {19, 0, kDatagramOther},  {20, 0, kDatagramDtls},    {22, 0, kDatagramDtls},  {63, 0, kDatagramDtls},
      {64, 0, kDatagramOther},  {100, 0, kDatagramOther},  {127, 0, kDatagramOther}, {128, 96, kDatagramRtp},
      {0x80, 200, kDatagramRtcp}, {0x80, 192, kDatagramRtcp}, {0x80, 223, kDatagramRtcp}, {0x80, 224, kDatagramRtp},
      {0x80, 191, kDatagramRtp}, {191, 201, kDatagramRtcp}, {192, 0, kDatagramOther}, {255, 0, kDatagramOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.first) << "," << int(c.second));
    const std::uint8_t datagram[2] = {c.first, c.second};
    EXPECT_EQ(ClassifyDatagram(datagram, 2), c.kind);
  }
  // A first byte of 0 would mean STUN, but one byte is too short to classify.
  const std::uint8_t one[1] = {0};
  EXPECT_EQ(ClassifyDatagram(one, 1), kDatagramOther);
  EXPECT_EQ(ClassifyDatagram(nullptr, 0), kDatagramOther);
}

}  // namespace
