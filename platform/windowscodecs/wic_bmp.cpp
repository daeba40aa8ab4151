// The BMP format, read here: the core (OS/2) and Windows info headers up to version 5,
// uncompressed rows of 1, 4, 8, 16, 24 or 32 bits, palettes and bit-field masks, bottom-up or
// top-down. Compressed (RLE, JPEG or PNG inside) bitmaps are refused as broken.
#include <bit>
#include <cstring>
#include <optional>

#include "platform/windowscodecs/image_codec.h"

namespace brindle::platform {
namespace {

// Parses the headers into one layout record, then turns the rows it describes into top-down 32-bit
// BGRA. The size query and the decode both go through ReadLayout, so they accept the same headers.
// Nothing is kept between the two calls, so the decode parses again and then checks that the pixel
// rows lie inside the file before it reads them. The output buffer must already hold width x
// height x 4 bytes; ImageDecoder sizes it just before the call.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

std::uint32_t U16(const ImageBytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// Neither reader checks bounds, so callers must do it first. The top byte is widened before its
// shift because 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t U32(const ImageBytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct BmpLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool topDown = false;
  std::uint32_t bitsPerPixel = 0;
  // This offset and the palette's both count from the start of the file.
  std::size_t pixelOffset = 0;
  std::size_t paletteOffset = 0;
  std::uint32_t paletteEntries = 0;
  std::uint32_t paletteEntryBytes = 4;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

std::optional<BmpLayout> ReadLayout(const ImageBytes& b) {
  // Eighteen bytes reach the end of the header-size field at offset 14, which is read next.
  if (b.size() < kFileHeaderBytes + 4 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  BmpLayout layout;
  layout.pixelOffset = U32(b, 10);
  const std::uint32_t headerBytes = U32(b, kFileHeaderBytes);
  if (headerBytes != kCoreHeaderBytes && headerBytes < kInfoHeaderBytes) return std::nullopt;
  // This covers the fixed fields below: the core reads end at byte 26 = 14 + 12, and the info
  // reads at byte 50, within 14 + 40.
  if (b.size() < kFileHeaderBytes + headerBytes) return std::nullopt;
  std::uint32_t compression = kBiRgb;
  std::uint32_t coloursUsed = 0;
  if (headerBytes == kCoreHeaderBytes) {
    // Core sizes are unsigned, so these bitmaps are always bottom-up. A zero passes here and is
    // refused by CreateImageDecoder.
    layout.width = U16(b, 18);
    layout.height = U16(b, 20);
    layout.bitsPerPixel = U16(b, 24);
    layout.paletteEntryBytes = 3;
  } else {
    const auto width = static_cast<std::int32_t>(U32(b, 18));
    const auto height = static_cast<std::int32_t>(U32(b, 22));
    // A negative height is valid and marks top-down rows, so -5 becomes 5 rows. INT32_MIN is
    // refused because negating it would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    layout.width = static_cast<std::uint32_t>(width);
    layout.topDown = height < 0;
    layout.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    layout.bitsPerPixel = U16(b, 28);
    compression = U32(b, 30);
    coloursUsed = U32(b, 46);
  }
  std::size_t afterHeader = kFileHeaderBytes + headerBytes;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    const std::uint32_t maskCount = compression == kBiAlphaBitfields ? 4 : 3;
    // Version 2 headers and later hold the masks; a plain info header is followed by them.
    const bool inHeader = headerBytes >= kInfoHeaderBytes + 4 * maskCount;
    const std::size_t at = inHeader ? kFileHeaderBytes + kInfoHeaderBytes : afterHeader;
    if (b.size() < at + 4 * maskCount) return std::nullopt;
    for (std::uint32_t i = 0; i < maskCount; ++i) layout.masks[i] = U32(b, at + 4 * i);
    if (!inHeader) afterHeader += 4 * maskCount;
    // The alpha mask follows the three colour masks, at 54 + 12 = 66, so the header must be at
    // least 56 bytes long to contain it.
    if (maskCount == 3 && headerBytes >= kInfoHeaderBytes + 16) layout.masks[3] = U32(b, kFileHeaderBytes + 52);
    if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) return std::nullopt;
  } else if (compression != kBiRgb) {
    return std::nullopt;
  } else if (layout.bitsPerPixel == 16) {
    // Five bits for each colour; the top bit belongs to no mask and is ignored.
    layout.masks[0] = 0x7C00;
    layout.masks[1] = 0x03E0;
    layout.masks[2] = 0x001F;
  } else if (layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32) {
    layout.masks[0] = 0x00FF0000;
    layout.masks[1] = 0x0000FF00;
    layout.masks[2] = 0x000000FF;
    // An uncompressed 32-bit bitmap has no alpha unless a version 3+ header names a mask.
    if (layout.bitsPerPixel == 32 && headerBytes >= kInfoHeaderBytes + 16) layout.masks[3] = U32(b, kFileHeaderBytes + 52);
  }
  switch (layout.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
      layout.paletteOffset = afterHeader;
      // A count of zero means a full palette, 16 entries at 4 bits. Core headers leave it at zero,
      // so theirs is always full.
      layout.paletteEntries = coloursUsed != 0 ? coloursUsed : (1u << layout.bitsPerPixel);
      if (layout.paletteEntries > (1u << layout.bitsPerPixel) ||
          layout.paletteOffset + static_cast<std::size_t>(layout.paletteEntries) * layout.paletteEntryBytes > b.size()) {
        return std::nullopt;
      }
      break;
    case 16:
    case 24:
    case 32:
      break;
    default:
      return std::nullopt;
  }
  return layout;
}

// Scales a field of any width to 0..255: with a 5-bit mask, 31 gives 255 and 16 gives 16 x 255 /
// 31 = 131.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // A zero mask has to leave here, or the shift would be by 32 and the division by zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  const std::uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) * 255 / top);
}

bool RecognisesBmp(const ImageBytes& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

bool ReadBmpSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  const auto layout = ReadLayout(bytes);
  if (!layout) return false;
  width = layout->width;
  height = layout->height;
  return true;
}

bool DecodeBmp(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  const auto layout = ReadLayout(bytes);
  if (!layout || layout->width != width || layout->height != height) return false;
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * layout->bitsPerPixel + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap, and dividing by the stride
  // avoids a product that could overflow.
  if (layout->pixelOffset > bytes.size() || (bytes.size() - layout->pixelOffset) / stride < height) return false;
  for (UINT row = 0; row < height; ++row) {
    const UINT y = layout->topDown ? row : height - 1 - row;
    const std::uint8_t* source = bytes.data() + layout->pixelOffset + row * stride;
    std::uint8_t* target = bgra.data() + static_cast<std::size_t>(y) * width * 4;
    for (UINT x = 0; x < width; ++x, target += 4) {
      if (layout->bitsPerPixel <= 8) {
        const std::uint32_t bits = layout->bitsPerPixel;
        const std::size_t bitOffset = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 10 takes byte 1 shifted by 5.
        const std::uint32_t index = (source[bitOffset / 8] >> (8 - bits - bitOffset % 8)) & ((1u << bits) - 1);
        // A palette may be shorter than the index range, and an index past its end fails the whole
        // image.
        if (index >= layout->paletteEntries) return false;
        const std::uint8_t* entry = bytes.data() + layout->paletteOffset + index * layout->paletteEntryBytes;
        // Entries are already in blue, green, red order; the fourth byte of a 4-byte entry is
        // ignored.
        target[0] = entry[0];
        target[1] = entry[1];
        target[2] = entry[2];
        target[3] = 255;
        continue;
      }
      std::uint32_t pixel = 0;
      const std::uint8_t* p = source + static_cast<std::size_t>(x) * (layout->bitsPerPixel / 8);
      if (layout->bitsPerPixel == 16) pixel = p[0] | (p[1] << 8);
      if (layout->bitsPerPixel == 24) pixel = p[0] | (p[1] << 8) | (p[2] << 16);
      if (layout->bitsPerPixel == 32) pixel = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      target[0] = Channel(pixel, layout->masks[2]);
      target[1] = Channel(pixel, layout->masks[1]);
      target[2] = Channel(pixel, layout->masks[0]);
      // Without an alpha mask the pixel is opaque, whatever its spare bits hold.
      target[3] = layout->masks[3] != 0 ? Channel(pixel, layout->masks[3]) : 255;
    }
  }
  return true;
}

}  // namespace

// Decoders and their frames keep a reference or pointer to this object, so it must have static
// lifetime.
const ImageCodec& BmpCodec() {
  static const ImageCodec codec{GUID_ContainerFormatBmp, RecognisesBmp, ReadBmpSize, DecodeBmp};
  return codec;
}

}  // namespace brindle::platform
