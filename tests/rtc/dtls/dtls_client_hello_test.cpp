/*
 * Checks how ClientHello fragments, each in its own datagram, are put back together into one DTLS
 * record. Fragment builds a datagram byte by byte and BufferOwner feeds it to
 * ReassembleClientHello, keeping the buffer between calls. The tests read three results: 0 leaves
 * the datagram to the caller, 1 means it was taken, whether stored or dropped, and 2 means the
 * message is now whole.
 */
#include "rtc/dtls/dtls_client_hello.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One datagram with one record holding one ClientHello fragment.
std::vector<std::uint8_t> Fragment(std::uint64_t recordSequence, std::uint32_t total, std::uint32_t offset,
                                   std::uint32_t length, std::uint16_t messageSequence = 0) {
  // The record header fills bytes 0 to 12: type 22, version, epoch 0, a 6-byte sequence number and
  // the length. The 12-byte handshake header follows, so the body starts at byte 25.
  std::vector<std::uint8_t> d = {22, 0xFE, 0xFD, 0, 0};
  for (int i = 5; i >= 0; --i) d.push_back(static_cast<std::uint8_t>(recordSequence >> (8 * i)));
  std::uint32_t recordLength = 12 + length;
  d.push_back(static_cast<std::uint8_t>(recordLength >> 8));
  d.push_back(static_cast<std::uint8_t>(recordLength));
  auto put24 = [&](std::uint32_t v) {
    d.push_back(static_cast<std::uint8_t>(v >> 16));
    d.push_back(static_cast<std::uint8_t>(v >> 8));
    d.push_back(static_cast<std::uint8_t>(v));
  };
  d.push_back(1);
  put24(total);
  d.push_back(static_cast<std::uint8_t>(messageSequence >> 8));
  d.push_back(static_cast<std::uint8_t>(messageSequence));
  put24(offset);
  put24(length);
  // Each body byte is its position in the whole message modulo 256, so a piece copied to the wrong
  // place shows up.
  for (std::uint32_t i = 0; i < length; ++i) d.push_back(static_cast<std::uint8_t>(offset + i));
  return d;
}

// Owns the buffer that reassembly allocates through the pointer. It stays null until a fragment is
// stored, and deleting null is harmless.
struct BufferOwner {
  DtlsClientHelloBuffer* buffer = nullptr;
  ~BufferOwner() { delete buffer; }
  int Take(const std::vector<std::uint8_t>& d) { return ReassembleClientHello(&buffer, d.data(), d.size()); }
};

TEST(DtlsClientHelloTest, RebuildsOneRecordInAnyOrder) {
  // Each of the three fragments comes last in at least one order, so completion cannot depend on
  // which piece closes the gap.
  const int orders[][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    std::vector<std::uint8_t> fragments[3] = {Fragment(7, 300, 0, 100), Fragment(8, 300, 100, 100),
                                              Fragment(9, 300, 200, 100)};
    BufferOwner owner;
    EXPECT_EQ(owner.Take(fragments[order[0]]), 1);
    EXPECT_EQ(owner.Take(fragments[order[1]]), 1);
    EXPECT_EQ(owner.Take(fragments[order[2]]), 2);
    ASSERT_NE(owner.buffer, nullptr);
    EXPECT_EQ(owner.buffer->complete, 1);
    // This length counts the 13-byte record header too: 13 + 12 + 300 = 325. The length field
    // inside the record leaves it out and holds 312.
    EXPECT_EQ(owner.buffer->recordLength, 325u);
    const std::uint8_t* r = owner.buffer->record;
    EXPECT_EQ(r[10], 7);                          // lowest record sequence number
    EXPECT_EQ((r[11] << 8) | r[12], 312);         // record length: body and handshake header
    EXPECT_EQ((r[14] << 16) | (r[15] << 8) | r[16], 300);
    EXPECT_EQ((r[19] << 16) | (r[20] << 8) | r[21], 0);    // offset 0
    EXPECT_EQ((r[22] << 16) | (r[23] << 8) | r[24], 300);  // one fragment of the whole length
    for (int i = 0; i < 300; ++i) ASSERT_EQ(r[25 + i], static_cast<std::uint8_t>(i)) << i;
  }
}

TEST(DtlsClientHelloTest, DuplicatesDoNotCountTwice) {
  BufferOwner owner;
  EXPECT_EQ(owner.Take(Fragment(1, 200, 0, 100)), 1);
  EXPECT_EQ(owner.Take(Fragment(2, 200, 0, 100)), 1);
  EXPECT_EQ(owner.buffer->receivedBytes, 100);
  // Bytes 50 to 149 arrive while 0 to 99 are held, so the count goes from 100 to 150. The last 50
  // bytes then complete the 200.
  EXPECT_EQ(owner.Take(Fragment(3, 200, 50, 100)), 1);  // overlaps: only 50 new bytes
  EXPECT_EQ(owner.buffer->receivedBytes, 150);
  EXPECT_EQ(owner.Take(Fragment(4, 200, 150, 50)), 2);
}

TEST(DtlsClientHelloTest, WholeMessagesAndOtherRecordsPassThrough) {
  BufferOwner owner;
  EXPECT_EQ(owner.Take(Fragment(1, 100, 0, 100)), 0);  // an unfragmented ClientHello
  // The alert and epoch cases start from a fragment that would otherwise be taken, so the one
  // changed byte decides the result.
  std::vector<std::uint8_t> alert = Fragment(1, 100, 0, 50);
  alert[0] = 21;
  EXPECT_EQ(owner.Take(alert), 0);
  std::vector<std::uint8_t> epoch1 = Fragment(1, 100, 0, 50);
  epoch1[4] = 1;
  EXPECT_EQ(owner.Take(epoch1), 0);
  EXPECT_EQ(owner.buffer, nullptr);
}

TEST(DtlsClientHelloTest, DropsImpossibleFragments) {
  BufferOwner owner;
  EXPECT_EQ(owner.Take(Fragment(1, 9000, 0, 100)), 1);  // above the 8,192-byte limit
  EXPECT_EQ(owner.Take(Fragment(1, 0, 0, 0)), 0);       // a zero-length whole message passes
  EXPECT_EQ(owner.Take(Fragment(1, 100, 90, 20)), 1);   // past the end of the message
  std::vector<std::uint8_t> cut = Fragment(1, 300, 0, 100);
  // Byte 24 is the low byte of the fragment length. 200 would fit the 300-byte message, so only
  // the comparison with the 100 bytes present can reject it.
  cut[24] = 200;  // claims more than its record holds
  EXPECT_EQ(owner.Take(cut), 1);
  EXPECT_EQ(owner.buffer, nullptr);
}

TEST(DtlsClientHelloTest, AnotherMessageRestartsTheBuffer) {
  BufferOwner owner;
  EXPECT_EQ(owner.Take(Fragment(1, 200, 0, 100)), 1);
  EXPECT_EQ(owner.Take(Fragment(2, 300, 0, 100)), 1);  // other total length
  EXPECT_EQ(owner.buffer->totalLength, 300u);
  // Had the old bytes been kept, the count would be 200; 100 shows that the buffer began again
  // with this fragment.
  EXPECT_EQ(owner.buffer->receivedBytes, 100);
  EXPECT_EQ(owner.Take(Fragment(3, 300, 100, 100, 1)), 1);  // other message sequence
  EXPECT_EQ(owner.buffer->messageSequence, 1);
  EXPECT_EQ(owner.buffer->receivedBytes, 100);
}

}  // namespace
