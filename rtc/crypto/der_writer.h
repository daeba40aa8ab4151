// A DER writer (ITU-T X.690) that fills a caller's buffer from its end, so that each element's
// length is known when its header is written. Once a step does not fit, the overflow flag makes
// every later step a no-op and the result is refused.
#pragma once

#include <cstddef>
#include <cstdint>

struct DerWriter {
  std::uint8_t* buffer;
  std::size_t capacity;
  std::size_t start;  // index of the first written byte; capacity when empty
  bool overflow;
};

void DerInit(DerWriter* writer, std::uint8_t* buffer, std::size_t capacity);
// Bytes written so far: a mark for DerWrapSince.
std::size_t DerMark(const DerWriter* writer);
const std::uint8_t* DerData(const DerWriter* writer);
std::size_t DerLength(const DerWriter* writer);

void DerPrependBytes(DerWriter* writer, const std::uint8_t* data, std::size_t length);
void DerPrependByte(DerWriter* writer, std::uint8_t value);
// Definite length form (X.690 section 8.1.3); lengths above 65,535 overflow.
void DerPrependLength(DerWriter* writer, std::size_t length);
void DerPrependTlv(DerWriter* writer, std::uint8_t tag, const std::uint8_t* value, std::size_t length);
// Wraps everything written since the mark into one element with the tag.
void DerWrapSince(DerWriter* writer, std::uint8_t tag, std::size_t mark);
// BIT STRING with 0 unused bits.
void DerPrependBitString(DerWriter* writer, const std::uint8_t* value, std::size_t length);
