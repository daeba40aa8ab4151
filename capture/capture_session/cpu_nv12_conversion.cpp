/*
 * Converts BGRA pixels in memory to NV12 with integer arithmetic: a full-size luma plane, then a
 * half-height plane of Cb and Cr pairs, both with rows of outputWidth bytes. Convert chooses
 * between a direct pass for equal sizes and a bilinear one that works from precomputed taps and a
 * small cache of filtered rows. Both walk blocks of 2 x 2 pixels and average each block for
 * chroma, so width and height must be even and the buffer must hold width x height x 3 / 2 bytes.
 * Scaling changes the converter's members, so concurrent calls need separate instances.
 */
#include "capture/capture_session/cpu_nv12_conversion.h"

#include <algorithm>

namespace brindle {
namespace {

// Chroma's inner value is clamped to +-112 so that the result stays within 16-240.
int ChromaFromInner(int inner) { return std::clamp(inner, -112, 112) + 128; }

}  // namespace

// The weights of each direction add up to 256, so the result carries 16 fraction bits and 32768
// rounds it. With 100 and 200 side by side in both rows and fx = 128, top and bottom are 38400 and
// the channel becomes 150. Alpha is not sampled.
BgrSample BilinearSampleBgra(const std::uint8_t* upper, const std::uint8_t* lower, const BilinearTap& column, int fy) {
  const int fx = column.fx;
  const std::uint8_t* u0 = upper + column.x0 * 4;
  const std::uint8_t* u1 = upper + column.x1 * 4;
  const std::uint8_t* l0 = lower + column.x0 * 4;
  const std::uint8_t* l1 = lower + column.x1 * 4;
  const auto channel = [&](int c) {
    const int top = u0[c] * (256 - fx) + u1[c] * fx;
    const int bottom = l0[c] * (256 - fx) + l1[c] * fx;
    return (top * (256 - fy) + bottom * fy + 32768) >> 16;
  };
  return {channel(0), channel(1), channel(2)};
}

// Maps the centre of output pixel i to the source, (i + 0.5) x w / n - 0.5, in 1/256 steps. For w
// = 4 and n = 2, pixel 0 gives s = 128: x0 = 0, x1 = 1, fx = 128. Both sizes must be positive.
BilinearTap BilinearTapFor(int i, int outputSize, int sourceSize) {
  const std::int64_t n = outputSize;
  const std::int64_t w = sourceSize;
  // The clamp holds positions between the first and last pixel centres when enlarging. At the
  // upper limit fx is 0, so the repeated x1 there has no effect.
  const std::int64_t centre = std::clamp<std::int64_t>(w * (2 * i + 1) - n, 0, 2 * n * (w - 1));
  const std::int64_t s = centre * 256 / (2 * n);
  BilinearTap tap;
  tap.x0 = static_cast<int>(s >> 8);
  tap.x1 = std::min(tap.x0 + 1, sourceSize - 1);
  tap.fx = static_cast<int>(s & 255);
  return tap;
}

// The weights add up to 220: white gives (220 x 255 + 128) >> 8 = 219, hence 235, and black gives
// 16.
int LumaOf(int r, int g, int b) { return std::clamp((47 * r + 157 * g + 16 * b + 128) >> 8, 0, 219) + 16; }

// The weights cancel out, so grey gives exactly 128. Pure blue gives 112 + 128 = 240.
int CbOf(int r, int g, int b) { return ChromaFromInner((112 * b - 86 * g - 26 * r + 128) >> 8); }

int CrOf(int r, int g, int b) { return ChromaFromInner((112 * r - 102 * g - 10 * b + 128) >> 8); }

void CpuNv12Converter::Convert(const BgraImage& image, std::uint8_t* nv12, int outputWidth, int outputHeight) {
  if (image.width == outputWidth && image.height == outputHeight) {
    ConvertExact(image, nv12, outputWidth, outputHeight);
  } else {
    ConvertScaled(image, nv12, outputWidth, outputHeight);
  }
}

void CpuNv12Converter::ConvertExact(const BgraImage& image, std::uint8_t* nv12, int width, int height) {
  // Widened before multiplying, so that the plane size is not computed in int.
  std::uint8_t* chroma = nv12 + static_cast<std::size_t>(width) * height;
  for (int y = 0; y < height; y += 2) {
    const std::uint8_t* top = image.pixels + image.rowBytes * y;
    const std::uint8_t* bottom = top + image.rowBytes;
    std::uint8_t* lumaTop = nv12 + static_cast<std::size_t>(width) * y;
    std::uint8_t* lumaBottom = lumaTop + width;
    std::uint8_t* cbcr = chroma + static_cast<std::size_t>(width) * (y / 2);
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* a = top + x * 4;
      const std::uint8_t* b = bottom + x * 4;
      // The unscaled luma needs no clamp: its largest value is 235.
      lumaTop[x] = static_cast<std::uint8_t>(((47 * a[2] + 157 * a[1] + 16 * a[0] + 128) >> 8) + 16);
      lumaTop[x + 1] = static_cast<std::uint8_t>(((47 * a[6] + 157 * a[5] + 16 * a[4] + 128) >> 8) + 16);
      lumaBottom[x] = static_cast<std::uint8_t>(((47 * b[2] + 157 * b[1] + 16 * b[0] + 128) >> 8) + 16);
      lumaBottom[x + 1] = static_cast<std::uint8_t>(((47 * b[6] + 157 * b[5] + 16 * b[4] + 128) >> 8) + 16);
      // Adding 2 rounds the average of four: 10, 10, 11 and 12 sum to 43 and give 11.
      const int blue = (a[0] + a[4] + b[0] + b[4] + 2) >> 2;
      const int green = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
      const int red = (a[2] + a[6] + b[2] + b[6] + 2) >> 2;
      cbcr[x] = static_cast<std::uint8_t>(CbOf(red, green, blue));
      cbcr[x + 1] = static_cast<std::uint8_t>(CrOf(red, green, blue));
    }
  }
}

// Returns a source row filtered to the output width, from the cache if present. sourceRow must be
// listed in keep: as it is not cached when a slot is sought, at most three slots hold kept rows
// and one is free. Pointers returned for the same keep therefore stay valid together.
const std::uint16_t* CpuNv12Converter::FilteredRow(const BgraImage& image, int sourceRow, const int (&keep)[4]) {
  int slot = -1;
  for (int i = 0; i < 4; ++i) {
    if (filteredRow_[i] == sourceRow) return filtered_[i].data();
  }
  for (int i = 0; i < 4 && slot < 0; ++i) {
    if (std::find(std::begin(keep), std::end(keep), filteredRow_[i]) == std::end(keep)) slot = i;
  }
  std::vector<std::uint16_t>& row = filtered_[slot];
  const std::uint8_t* source = image.pixels + image.rowBytes * sourceRow;
  const std::size_t count = columns_.size();
  row.resize(count * 3);
  for (std::size_t x = 0; x < count; ++x) {
    const BilinearTap& tap = columns_[x];
    const std::uint8_t* a = source + tap.x0 * 4;
    const std::uint8_t* b = source + tap.x1 * 4;
    const int wa = 256 - tap.fx;
    // At most 255 x 256: the sum fits 16 bits.
    row[x * 3] = static_cast<std::uint16_t>(a[0] * wa + b[0] * tap.fx);
    row[x * 3 + 1] = static_cast<std::uint16_t>(a[1] * wa + b[1] * tap.fx);
    row[x * 3 + 2] = static_cast<std::uint16_t>(a[2] * wa + b[2] * tap.fx);
  }
  filteredRow_[slot] = sourceRow;
  return row.data();
}

// Separable: each source row is filtered horizontally once, then pairs of filtered rows are
// blended vertically. The arithmetic is BilinearSampleBgra's, term for term.
void CpuNv12Converter::ConvertScaled(const BgraImage& image, std::uint8_t* nv12, int outputWidth, int outputHeight) {
  columns_.resize(static_cast<std::size_t>(outputWidth));
  rows_.resize(static_cast<std::size_t>(outputHeight));
  for (int x = 0; x < outputWidth; ++x) columns_[x] = BilinearTapFor(x, outputWidth, image.width);
  for (int y = 0; y < outputHeight; ++y) rows_[y] = BilinearTapFor(y, outputHeight, image.height);
  // The cache is keyed by row number alone. No tap has row -1, so these slots count as free.
  for (int& row : filteredRow_) row = -1;  // the image is new

  std::uint8_t* chroma = nv12 + static_cast<std::size_t>(outputWidth) * outputHeight;
  for (int y = 0; y < outputHeight; y += 2) {
    const BilinearTap& rowTop = rows_[y];
    const BilinearTap& rowBottom = rows_[y + 1];
    // Reducing 1080 rows to 720, the first pair needs rows 0, 1 and 1, 2, so the shared row is
    // filtered once.
    const int keep[4] = {rowTop.x0, rowTop.x1, rowBottom.x0, rowBottom.x1};
    const std::uint16_t* t0 = FilteredRow(image, rowTop.x0, keep);
    const std::uint16_t* t1 = FilteredRow(image, rowTop.x1, keep);
    const std::uint16_t* b0 = FilteredRow(image, rowBottom.x0, keep);
    const std::uint16_t* b1 = FilteredRow(image, rowBottom.x1, keep);
    const int ft = rowTop.fx;
    const int fb = rowBottom.fx;
    std::uint8_t* lumaTop = nv12 + static_cast<std::size_t>(outputWidth) * y;
    std::uint8_t* lumaBottom = lumaTop + outputWidth;
    std::uint8_t* cbcr = chroma + static_cast<std::size_t>(outputWidth) * (y / 2);
    for (int x = 0; x < outputWidth; x += 2) {
      int sum[3] = {0, 0, 0};  // blue, green, red of the block's four pixels
      for (int dx = 0; dx < 2; ++dx) {
        const std::size_t at = static_cast<std::size_t>(x + dx) * 3;
        int top[3];
        int bottom[3];
        for (int c = 0; c < 3; ++c) {
          // Filtered values still carry 8 fraction bits and ft adds 8 more, so rounding happens
          // once, here.
          top[c] = (t0[at + c] * (256 - ft) + t1[at + c] * ft + 32768) >> 16;
          bottom[c] = (b0[at + c] * (256 - fb) + b1[at + c] * fb + 32768) >> 16;
          sum[c] += top[c] + bottom[c];
        }
        lumaTop[x + dx] = static_cast<std::uint8_t>(LumaOf(top[2], top[1], top[0]));
        lumaBottom[x + dx] = static_cast<std::uint8_t>(LumaOf(bottom[2], bottom[1], bottom[0]));
      }
      const int blue = (sum[0] + 2) >> 2;
      const int green = (sum[1] + 2) >> 2;
      const int red = (sum[2] + 2) >> 2;
      cbcr[x] = static_cast<std::uint8_t>(CbOf(red, green, blue));
      cbcr[x + 1] = static_cast<std::uint8_t>(CrOf(red, green, blue));
    }
  }
}

}  // namespace brindle
