// The X server's pointer seen by a client of its own, as an oracle for frames that should or
// should not show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle::test {

struct XPointer {
  int left = 0;  // of the image's top-left corner on the root window
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, rows from the top
};

// The cursor as XFixes shows it; empty when the server cannot be reached.
XPointer ReadXPointer(const std::string& display);
// Moves the pointer to (x, y) of the root window; false when the server cannot be reached.
bool WarpXPointer(const std::string& display, int x, int y);

// Counts the pixels of a width x height BGRA frame (at the root's origin) that show the pointer:
// under an opaque cursor pixel the frame must hold the cursor's colour, under a transparent one
// the screen's colour. Pixels that are neither count in `wrong`. Xvfb's cursor has only opaque
// and transparent pixels.
int PointerPixelsShown(const XPointer& pointer, const std::vector<std::uint32_t>& frame, int width, int height,
                       std::uint32_t screen, int* wrong);

}  // namespace brindle::test
