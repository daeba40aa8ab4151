// Between the cursor calls and their X back end: the pointer of one X display as XFixes shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace brindle::platform {

struct CursorImage {
  unsigned long serial = 0;  // changes with the image
  std::string name;          // empty for an unnamed cursor
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, rows from the top
  POINT position{};                 // of the pointer, on the root window
};

// Through the calling thread's own connection; false when the server cannot be reached or lacks
// XFixes.
bool ReadCursorImage(const std::string& displayName, CursorImage& image);

// Draws the image with its top-left corner at (left, top) of top-down B8G8R8A8 rows, clipped to
// width x height: premultiplied "over", the destination's fourth byte untouched.
void BlendCursorImage(const CursorImage& image, int left, int top, std::uint8_t* bits, int width, int height,
                      std::size_t stride);

// The X cursor name of a system cursor handle ("hand2" for IDC_HAND); empty for any other.
std::string SystemCursorName(HANDLE cursor);

}  // namespace brindle::platform
