// The pointer drawn into pixels: DrawIconEx and the capture classes' cursor both come here, so a
// frame shows the pointer exactly as a screen DC does.
#include <algorithm>

#include "platform/user32/cursor_image.h"

namespace brindle::platform {

void BlendCursorImage(const CursorImage& image, int left, int top, std::uint8_t* bits, int width, int height,
                      std::size_t stride) {
  const int fromX = std::max(left, 0), fromY = std::max(top, 0);
  const int toX = std::min(left + image.width, width), toY = std::min(top + image.height, height);
  for (int y = fromY; y < toY; ++y) {
    std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
    const std::uint32_t* source = image.argb.data() + static_cast<std::size_t>(y - top) * image.width - left;
    for (int x = fromX; x < toX; ++x) {
      // Premultiplied "over": destination x (255 - alpha) / 255 plus the source.
      const std::uint32_t p = source[x];
      const std::uint32_t alpha = p >> 24;
      std::uint8_t* d = row + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t s = (p >> (8 * c)) & 0xFF;
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + (d[c] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

}  // namespace brindle::platform
