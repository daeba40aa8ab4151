/*
 * Builds DER elements back to front: a value is written first, then its length, then its tag, each
 * copied just before the bytes already there. All writing ends in DerPrependBytes, the one place
 * that checks for room. For a nested element the caller takes DerMark, writes the fields last to
 * first and calls DerWrapSince. DerData and DerLength don't report overflow, so the caller must
 * test the flag first.
 */
#include "rtc/crypto/der_writer.h"

#include <cstring>

namespace {
constexpr std::uint8_t kTagBitString = 0x03;
}

void DerInit(DerWriter* writer, std::uint8_t* buffer, std::size_t capacity) {
  writer->buffer = buffer;
  writer->capacity = capacity;
  writer->start = capacity;
  writer->overflow = false;
}

// Counted from the buffer's end, so a mark stays valid while start moves down.
std::size_t DerMark(const DerWriter* writer) { return writer->capacity - writer->start; }
const std::uint8_t* DerData(const DerWriter* writer) { return writer->buffer + writer->start; }
std::size_t DerLength(const DerWriter* writer) { return writer->capacity - writer->start; }

void DerPrependBytes(DerWriter* writer, const std::uint8_t* data, std::size_t length) {
  if (writer->overflow) return;
  // start is also the number of free bytes: with start at 5, 6 bytes overflow and nothing is
  // copied.
  if (length > writer->start) {
    writer->overflow = true;
    return;
  }
  writer->start -= length;
  if (length > 0) std::memcpy(writer->buffer + writer->start, data, length);
}

void DerPrependByte(DerWriter* writer, std::uint8_t value) { DerPrependBytes(writer, &value, 1); }

void DerPrependLength(DerWriter* writer, std::size_t length) {
  // The shortest form is chosen, as DER demands: 200 becomes 81 C8, and 300 becomes 82 01 2C.
  if (length < 0x80) {
    DerPrependByte(writer, static_cast<std::uint8_t>(length));
  } else if (length <= 0xFF) {
    const std::uint8_t bytes[2] = {0x81, static_cast<std::uint8_t>(length)};
    DerPrependBytes(writer, bytes, sizeof(bytes));
  } else if (length <= 0xFFFF) {
    const std::uint8_t bytes[3] = {0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    DerPrependBytes(writer, bytes, sizeof(bytes));
  } else {
    writer->overflow = true;
  }
}

void DerPrependTlv(DerWriter* writer, std::uint8_t tag, const std::uint8_t* value, std::size_t length) {
  DerPrependBytes(writer, value, length);
  DerPrependLength(writer, length);
  DerPrependByte(writer, tag);
}

void DerWrapSince(DerWriter* writer, std::uint8_t tag, std::size_t mark) {
  if (writer->overflow) return;
  DerPrependLength(writer, DerMark(writer) - mark);
  DerPrependByte(writer, tag);
}

void DerPrependBitString(DerWriter* writer, const std::uint8_t* value, std::size_t length) {
  std::size_t mark = DerMark(writer);
  DerPrependBytes(writer, value, length);
  DerPrependByte(writer, 0x00);  // unused bits in the last byte
  DerWrapSince(writer, kTagBitString, mark);
}
