// The software capture's conversion of 32-bit BGRA rows (GDI's DIB layout: blue, green, red and a
// byte that is ignored) to NV12 with integer BT.709 limited-range weights: pixel for pixel when
// the output has the image's even size, else scaled bilinearly with 8-bit fractions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindle {

// One output column's (or row's) source: the two neighbours and the fraction of the second in
// 1/256 steps.
struct BilinearTap {
  int x0 = 0;
  int x1 = 0;
  int fx = 0;
};

struct BgrSample {
  int b = 0;
  int g = 0;
  int r = 0;
};

// The bilinear blend of two source rows at one column record, with vertical weights
// 256 - fy (upper) and fy (lower), rounded.
BgrSample BilinearSampleBgra(const std::uint8_t* upper, const std::uint8_t* lower, const BilinearTap& column, int fy);

// Output position i of `outputSize` over `sourceSize` source samples, pixel centres aligned;
// 64-bit products, since 2N (W - 1) x 256 passes 32 bits at 4K.
BilinearTap BilinearTapFor(int i, int outputSize, int sourceSize);

// BT.709 limited range: luma 16-235 and chroma 16-240.
int LumaOf(int r, int g, int b);
// Chroma of a block's rounded averages: Cb and Cr.
int CbOf(int r, int g, int b);
int CrOf(int r, int g, int b);

struct BgraImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t rowBytes = 0;
};

// Converts `image` into `nv12` (outputWidth x outputHeight luma bytes, then outputHeight / 2 rows
// of interleaved Cb, Cr); both output sizes even and at least 2. The tap tables are kept between
// frames so that a frame allocates nothing.
class CpuNv12Converter {
 public:
  void Convert(const BgraImage& image, std::uint8_t* nv12, int outputWidth, int outputHeight);

 private:
  void ConvertExact(const BgraImage& image, std::uint8_t* nv12, int width, int height);
  void ConvertScaled(const BgraImage& image, std::uint8_t* nv12, int outputWidth, int outputHeight);

  // One source row filtered horizontally at every output column: blue, green, red, each
  // upper(256 - fx) + upper(fx) before the vertical blend and its rounding.
  // `keep` names the source rows the current output rows still need, whose slots stay.
  const std::uint16_t* FilteredRow(const BgraImage& image, int sourceRow, const int (&keep)[4]);

  std::vector<BilinearTap> columns_;
  std::vector<BilinearTap> rows_;
  std::vector<std::uint16_t> filtered_[4];  // the source rows of an output row pair
  int filteredRow_[4] = {-1, -1, -1, -1};
};

}  // namespace brindle
