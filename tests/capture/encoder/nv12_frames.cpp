/*
 * Paints synthetic NV12 pictures whose content depends only on size and index, so a run can be
 * repeated byte for byte. The busy variant starts from the desktop picture and overwrites part of
 * its luma, leaving the chroma as it was.
 */
#include "tests/capture/encoder/nv12_frames.h"

namespace brindle::test {

std::vector<std::uint8_t> DesktopNv12Frame(int width, int height, int index) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3 / 2);
  std::uint8_t* luma = frame.data();
  std::uint8_t* chroma = luma + static_cast<std::size_t>(width) * height;
  // The width must exceed 32 for the modulus to be positive. At 640 the marker is back at the left
  // edge after 76 frames (608 / 8).
  const int markerX = (index * 8) % (width - 32);
  const int markerY = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t value;
      if (x >= markerX && x < markerX + 32 && y >= markerY && y < markerY + 32) {
        value = 235;
      } else if (y < height / 3) {
        value = x < width / 2 ? 60 : 160;
      } else if (y > height * 3 / 4) {
        value = static_cast<std::uint8_t>(((x / 4 + y / 6) % 2) ? 200 : 40);  // text-like stripes
      } else {
        value = 110;
      }
      luma[static_cast<std::size_t>(y) * width + x] = value;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // A chroma row is also width bytes long: width / 2 pairs, each serving a 2 x 2 luma block.
      std::uint8_t* uv = chroma + static_cast<std::size_t>(y) * width + 2 * x;
      const bool top = y < height / 6;
      uv[0] = top ? (x < width / 4 ? 90 : 170) : 128;
      uv[1] = top ? (x < width / 4 ? 200 : 80) : 128;
    }
  }
  return frame;
}

std::vector<std::uint8_t> BusyNv12Frame(int width, int height, int index) {
  std::vector<std::uint8_t> frame = DesktopNv12Frame(width, height, index);
  std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(index + 1);
  for (int y = height / 3; y < height * 3 / 4; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;  // a linear congruential generator: fast and repeatable
      // The top 7 bits give 0 to 127, so the noise stays within 64 to 191.
      frame[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(64 + (state >> 25));
    }
  }
  return frame;
}

}  // namespace brindle::test
