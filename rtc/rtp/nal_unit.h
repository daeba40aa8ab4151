// NAL unit iteration over an encoded access unit, in Annex-B start-code form or with 4-byte
// big-endian length prefixes.
#pragma once

#include <cstddef>
#include <cstdint>

struct NalCursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
  bool lengthPrefixed;
};

NalCursor MakeNalCursor(const std::uint8_t* data, std::size_t size, bool lengthPrefixed);
// The next non-empty NAL unit (without start code or prefix); false at the end.
bool NextNalUnit(NalCursor* cursor, const std::uint8_t** unit, std::size_t* unitSize);
