#include "capture/capture_session/cpu_nv12_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace brindle {
namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // BGRx rows
  BgraImage View() const { return {pixels.data(), width, height, static_cast<std::size_t>(width) * 4}; }
};

Image Solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = b;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = r;
    image.pixels[i + 3] = 0;
  }
  return image;
}

// A desktop-like picture: flat panels, gradients, text-like noise.
Image DesktopLike(int width, int height, unsigned seed) {
  Image image = Solid(width, height, 0, 0, 0);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      if (x < width / 3) {
        p[0] = 200, p[1] = 120, p[2] = 40;
      } else if (x < 2 * width / 3) {
        p[0] = static_cast<std::uint8_t>(x * 255 / width), p[1] = static_cast<std::uint8_t>(y * 255 / height),
        p[2] = 128;
      } else {
        const std::uint8_t v = static_cast<std::uint8_t>(random());
        p[0] = v, p[1] = static_cast<std::uint8_t>(random()), p[2] = static_cast<std::uint8_t>(random());
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> Ours(const Image& image, int outputWidth, int outputHeight) {
  std::vector<std::uint8_t> nv12(static_cast<std::size_t>(outputWidth) * outputHeight * 3 / 2);
  CpuNv12Converter converter;
  converter.Convert(image.View(), nv12.data(), outputWidth, outputHeight);
  return nv12;
}

std::vector<std::uint8_t> Swscale(const Image& image, int outputWidth, int outputHeight) {
  SwsContext* context =
      sws_getContext(image.width, image.height, AV_PIX_FMT_BGR0, outputWidth, outputHeight, AV_PIX_FMT_NV12,
                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  int* inverse = nullptr;
  int* table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, bt709, 1, bt709, 0, brightness, contrast, saturation);
  std::vector<std::uint8_t> nv12(static_cast<std::size_t>(outputWidth) * outputHeight * 3 / 2);
  const std::uint8_t* src[1] = {image.pixels.data()};
  const int srcStride[1] = {image.width * 4};
  std::uint8_t* dst[2] = {nv12.data(), nv12.data() + static_cast<std::size_t>(outputWidth) * outputHeight};
  const int dstStride[2] = {outputWidth, outputWidth};
  sws_scale(context, src, srcStride, 0, image.height, dst, dstStride);
  sws_freeContext(context);
  return nv12;
}

TEST(CpuNv12Conversion, ReferenceColours) {
  const struct {
    const char* name;
    std::uint8_t b, g, r;
    int y, cb, cr;
  } cases[] = {
      {"white", 255, 255, 255, 235, 128, 128},
      {"black", 0, 0, 0, 16, 128, 128},
      {"red", 0, 0, 255, 63, 102, 240},
      {"blue", 255, 0, 0, 32, 240, 118},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nv12 = Ours(Solid(2, 2, c.b, c.g, c.r), 2, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nv12[i], c.y);
    EXPECT_EQ(nv12[4], c.cb);
    EXPECT_EQ(nv12[5], c.cr);
    EXPECT_EQ(LumaOf(c.r, c.g, c.b), c.y);
  }
}

TEST(CpuNv12Conversion, IntegerWeightsAreWithinOneOfTheFormula) {
  // Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B), in 1/256 steps.
  const double scale = 219.0 / 255.0 * 256.0;
  EXPECT_LE(std::abs(47 - 0.2126 * scale), 1.0);
  EXPECT_LE(std::abs(157 - 0.7152 * scale), 1.0);
  EXPECT_LE(std::abs(16 - 0.0722 * scale), 1.0);
  const double chroma = 224.0 / 255.0 * 256.0;
  EXPECT_LE(std::abs(112 - 0.5 * chroma), 1.0);
  EXPECT_LE(std::abs(86 - 0.385428 * chroma), 1.0);
  EXPECT_LE(std::abs(26 - 0.114572 * chroma), 1.0);
  EXPECT_LE(std::abs(102 - 0.454153 * chroma), 1.0);
  EXPECT_LE(std::abs(10 - 0.045847 * chroma), 1.0);
}

TEST(CpuNv12Conversion, BilinearTaps) {
  const struct {
    const char* name;
    int i, output, source;
    BilinearTap tap;
  } cases[] = {
      {"1366 to 1280, first column", 0, 1280, 1366, {0, 1, 8}},
      {"3840 to 1920, last column", 1919, 1920, 3840, {3838, 3839, 128}},
      {"3840 to 1920, first column", 0, 1920, 3840, {0, 1, 128}},
      {"upscale clamps at the left edge", 0, 1920, 960, {0, 1, 0}},
      {"upscale clamps at the right edge", 1919, 1920, 960, {959, 959, 0}},
      {"same size", 7, 16, 16, {7, 8, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BilinearTap tap = BilinearTapFor(c.i, c.output, c.source);
    EXPECT_EQ(tap.x0, c.tap.x0);
    EXPECT_EQ(tap.x1, c.tap.x1);
    EXPECT_EQ(tap.fx, c.tap.fx);
  }
}

TEST(CpuNv12Conversion, BilinearSampleRoundsTheBlend) {
  // Two pixels a row: (10, 20, 30) and (110, 220, 250) over (0, 0, 0) and (255, 255, 255).
  const std::uint8_t upper[8] = {10, 20, 30, 0, 110, 220, 250, 0};
  const std::uint8_t lower[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  const BgrSample s = BilinearSampleBgra(upper, lower, {0, 1, 64}, 192);
  const auto expected = [&](int c) {
    return ((upper[c] * 192 + upper[4 + c] * 64) * 64 + (lower[c] * 192 + lower[4 + c] * 64) * 192 + 32768) >> 16;
  };
  EXPECT_EQ(s.b, expected(0));
  EXPECT_EQ(s.g, expected(1));
  EXPECT_EQ(s.r, expected(2));
  const BgrSample corner = BilinearSampleBgra(upper, lower, {0, 1, 0}, 0);
  EXPECT_EQ(corner.b, 10);
  EXPECT_EQ(corner.g, 20);
  EXPECT_EQ(corner.r, 30);
}

TEST(CpuNv12Conversion, SaturatedBlocksClampChroma) {
  for (int r = 0; r < 256; r += 51) {
    for (int g = 0; g < 256; g += 51) {
      for (int b = 0; b < 256; b += 51) {
        SCOPED_TRACE(testing::Message() << r << "," << g << "," << b);
        EXPECT_GE(CbOf(r, g, b), 16);
        EXPECT_LE(CbOf(r, g, b), 240);
        EXPECT_GE(CrOf(r, g, b), 16);
        EXPECT_LE(CrOf(r, g, b), 240);
      }
    }
  }
}

TEST(CpuNv12Conversion, ExactPathTakesEachPixelAsItIs) {
  Image image = DesktopLike(64, 32, 3);
  const auto nv12 = Ours(image, 64, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
      ASSERT_EQ(nv12[static_cast<std::size_t>(y) * 64 + x], LumaOf(p[2], p[1], p[0])) << x << "," << y;
    }
  }
}

// Every scaled pixel is the bilinear sample of its taps, and every block's chroma the rounded
// average of its four samples.
TEST(CpuNv12Conversion, ScaledPathSamplesBilinearly) {
  const struct {
    int sourceWidth, sourceHeight, outputWidth, outputHeight;
  } cases[] = {{1366, 768, 1280, 720}, {640, 480, 1280, 960}, {100, 60, 34, 20}, {3840, 2160, 1920, 1080}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.outputWidth << "x"
                                    << c.outputHeight);
    const Image image = DesktopLike(c.sourceWidth, c.sourceHeight, 11);
    const auto nv12 = Ours(image, c.outputWidth, c.outputHeight);
    const std::size_t lumaBytes = static_cast<std::size_t>(c.outputWidth) * c.outputHeight;
    const auto sample = [&](int x, int y) {
      const BilinearTap column = BilinearTapFor(x, c.outputWidth, c.sourceWidth);
      const BilinearTap row = BilinearTapFor(y, c.outputHeight, c.sourceHeight);
      const std::uint8_t* upper = &image.pixels[static_cast<std::size_t>(row.x0) * c.sourceWidth * 4];
      const std::uint8_t* lower = &image.pixels[static_cast<std::size_t>(row.x1) * c.sourceWidth * 4];
      return BilinearSampleBgra(upper, lower, column, row.fx);
    };
    for (int y = 0; y < c.outputHeight; y += 2) {
      for (int x = 0; x < c.outputWidth; x += 2) {
        int b = 0, g = 0, r = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const BgrSample s = sample(x + dx, y + dy);
            ASSERT_EQ(nv12[static_cast<std::size_t>(y + dy) * c.outputWidth + x + dx], LumaOf(s.r, s.g, s.b))
                << x + dx << "," << y + dy;
            b += s.b, g += s.g, r += s.r;
          }
        }
        const std::size_t at = lumaBytes + static_cast<std::size_t>(y / 2) * c.outputWidth + x;
        ASSERT_EQ(nv12[at], CbOf((r + 2) >> 2, (g + 2) >> 2, (b + 2) >> 2)) << x << "," << y;
        ASSERT_EQ(nv12[at + 1], CrOf((r + 2) >> 2, (g + 2) >> 2, (b + 2) >> 2)) << x << "," << y;
      }
    }
  }
}

// The luma of libswscale's conversion of the same frame differs by at most 2 (its weights are
// rounded differently): everywhere at the same size, and where the picture is smooth over its
// wider downscaling filter when scaled. Where the picture is flat, chroma agrees within 1.
TEST(CpuNv12Conversion, MatchesSwscale) {
  const struct {
    int sourceWidth, sourceHeight, outputWidth, outputHeight;
  } cases[] = {
      {1366, 768, 1366, 768},
      {640, 480, 640, 480},
      {1366, 768, 1280, 720},
      {1920, 1080, 1280, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.outputWidth << "x"
                                    << c.outputHeight);
    const Image image = DesktopLike(c.sourceWidth, c.sourceHeight, 7);
    const auto ours = Ours(image, c.outputWidth, c.outputHeight);
    const auto theirs = Swscale(image, c.outputWidth, c.outputHeight);
    const std::size_t lumaBytes = static_cast<std::size_t>(c.outputWidth) * c.outputHeight;
    const bool scaled = c.sourceWidth != c.outputWidth;
    const int third = c.outputWidth / 3;
    int worst = 0;
    for (int y = 0; y < c.outputHeight; ++y) {
      for (int x = 0; x < c.outputWidth; ++x) {
        // Scaled: the flat panel and the gradient, away from the noise and the panel's edge.
        if (scaled && (x < 4 || x > 2 * third - 4 || std::abs(x - third) < 4 || y < 4 || y > c.outputHeight - 4)) {
          continue;
        }
        const std::size_t at = static_cast<std::size_t>(y) * c.outputWidth + x;
        worst = std::max(worst, std::abs(ours[at] - theirs[at]));
      }
    }
    EXPECT_LE(worst, 2);
    // Chroma inside the flat left panel, away from its edges.
    int worstChroma = 0;
    for (int y = 4; y < c.outputHeight / 2 - 4; ++y) {
      for (int x = 4; x < third / 2 - 4; ++x) {
        for (int k = 0; k < 2; ++k) {
          const std::size_t at = lumaBytes + static_cast<std::size_t>(y) * c.outputWidth + 2 * x + k;
          worstChroma = std::max(worstChroma, std::abs(ours[at] - theirs[at]));
        }
      }
    }
    EXPECT_LE(worstChroma, 1);
  }
}

TEST(CpuNv12Conversion, ConverterKeepsItsTablesAcrossSizes) {
  CpuNv12Converter converter;
  const Image big = DesktopLike(1920, 1080, 1);
  const Image small = DesktopLike(800, 600, 2);
  std::vector<std::uint8_t> a(1280 * 720 * 3 / 2);
  std::vector<std::uint8_t> b(640 * 360 * 3 / 2);
  converter.Convert(big.View(), a.data(), 1280, 720);
  converter.Convert(small.View(), b.data(), 640, 360);
  EXPECT_EQ(a, Ours(big, 1280, 720));
  EXPECT_EQ(b, Ours(small, 640, 360));
}

}  // namespace
}  // namespace brindle
