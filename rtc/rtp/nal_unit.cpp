#include "rtc/rtp/nal_unit.h"

#include "rtc/byte_order.h"

namespace {

// Position just after the next 00 00 01 at or after from, or size when there is none; *codeStart
// gets where that start code begins (a zero before it belongs to it: 00 00 00 01).
std::size_t FindStartCode(const std::uint8_t* d, std::size_t size, std::size_t from, std::size_t* codeStart) {
  for (std::size_t i = from; i + 3 <= size; ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      *codeStart = (i > from && d[i - 1] == 0) ? i - 1 : i;
      return i + 3;
    }
  }
  *codeStart = size;
  return size;
}

}  // namespace

NalCursor MakeNalCursor(const std::uint8_t* data, std::size_t size, bool lengthPrefixed) {
  NalCursor c{data, data ? size : 0, 0, lengthPrefixed};
  if (!lengthPrefixed) {
    std::size_t ignored;
    c.position = FindStartCode(c.data, c.size, 0, &ignored);
  }
  return c;
}

bool NextNalUnit(NalCursor* c, const std::uint8_t** unit, std::size_t* unitSize) {
  if (c->lengthPrefixed) {
    if (c->size - c->position < 4) return false;
    std::uint32_t length = ReadBe32(c->data + c->position);
    if (length == 0 || length > c->size - c->position - 4) return false;
    *unit = c->data + c->position + 4;
    *unitSize = length;
    c->position += 4 + length;
    return true;
  }
  while (c->position < c->size) {
    std::size_t end;
    std::size_t next = FindStartCode(c->data, c->size, c->position, &end);
    std::size_t start = c->position;
    c->position = next;
    if (end > start) {
      *unit = c->data + start;
      *unitSize = end - start;
      return true;
    }
  }
  return false;
}
