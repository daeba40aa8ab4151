/*
 * Turns an 8-bit desktop image into a duplicated frame, pixel by pixel. The constructor does the
 * costly colour arithmetic once, filling just the lookup tables its format needs; Fill then works
 * out where each desktop pixel lands in the unrotated frame, and WritePixel encodes it from those
 * tables. The target must have the size FrameSize gives for the same rectangle, because Fill
 * checks no bounds. The tables do not change after construction, so one formatter serves many
 * frames.
 */
#include "platform/dxgi/frame_formatter.h"

#include "platform/d3d11/shader_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brindle::platform {
namespace {

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// SMPTE ST 2084 inverse EOTF of linear light in units of 10,000 nits.
double PqOf(double linear) {
  constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 32.0;
  constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 128.0, c3 = 2392.0 / 128.0;
  // Without the clamp a negative input would give NaN. At 1.0 both sums below equal 19.6875, so
  // the result is exactly 1 and the top code 1023.
  const double p = std::pow(std::clamp(linear, 0.0, 1.0), m1);
  return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

constexpr int kPqSteps = 65535;

}  // namespace

FrameFormatter::FrameFormatter(DXGI_FORMAT format, double sdrWhiteScale, DXGI_MODE_ROTATION rotation)
    : format_(format), rotation_(rotation) {
  if (format_ == DXGI_FORMAT_R16G16B16A16_FLOAT) {
    halfOfByte_.resize(256);
    for (int v = 0; v < 256; ++v) halfOfByte_[v] = FloatToHalf(static_cast<float>(SrgbToLinear(v / 255.0) * sdrWhiteScale));
  } else if (format_ == DXGI_FORMAT_R10G10B10A2_UNORM) {
    linearOfByte_.resize(256);
    // White at a scale of 2.5 is 200 nits and is stored as 0.02.
    for (int v = 0; v < 256; ++v) linearOfByte_[v] = static_cast<float>(SrgbToLinear(v / 255.0) * sdrWhiteScale * 80.0 / 10000.0);
    pqOfLinear_.resize(kPqSteps + 1);
    for (int i = 0; i <= kPqSteps; ++i) {
      pqOfLinear_[i] = static_cast<std::uint16_t>(std::lround(PqOf(static_cast<double>(i) / kPqSteps) * 1023.0));
    }
  }
}

void FrameFormatter::FrameSize(UINT width, UINT height, UINT& frameWidth, UINT& frameHeight) const {
  const bool quarterTurn = rotation_ == DXGI_MODE_ROTATION_ROTATE90 || rotation_ == DXGI_MODE_ROTATION_ROTATE270;
  frameWidth = quarterTurn ? height : width;
  frameHeight = quarterTurn ? width : height;
}

void FrameFormatter::WritePixel(const std::uint8_t* bgr, std::uint8_t* target) const {
  switch (format_) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      const std::uint16_t h[4] = {halfOfByte_[bgr[2]], halfOfByte_[bgr[1]], halfOfByte_[bgr[0]], 0x3C00};
      std::memcpy(target, h, 8);
      break;
    }
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      const float r = linearOfByte_[bgr[2]], g = linearOfByte_[bgr[1]], b = linearOfByte_[bgr[0]];
      // BT.709 to BT.2020 primaries (ITU-R BT.2087).
      const float r2 = 0.6274040f * r + 0.3292820f * g + 0.0433136f * b;
      const float g2 = 0.0690970f * r + 0.9195400f * g + 0.0113612f * b;
      const float b2 = 0.0163916f * r + 0.0880132f * g + 0.8955950f * b;
      auto code = [this](float linear) {
        // Rounds to the nearest table step, so 0.02 reads entry 1311. The clamp keeps the index
        // inside the table when a high white level takes the light past 10,000 nits.
        return static_cast<std::uint32_t>(pqOfLinear_[std::clamp(static_cast<int>(linear * kPqSteps + 0.5f), 0, kPqSteps)]);
      };
      // Red takes the low ten bits, then green, then blue; the top two bits are full alpha.
      const std::uint32_t packed = code(r2) | (code(g2) << 10) | (code(b2) << 20) | (3u << 30);
      std::memcpy(target, &packed, 4);
      break;
    }
    default:
      target[0] = bgr[0];
      target[1] = bgr[1];
      target[2] = bgr[2];
      target[3] = 255;
      break;
  }
}

void FrameFormatter::Fill(const std::uint8_t* image, std::uint32_t pitch, UINT width, UINT height,
                          const TextureBytes& frame) const {
  const UINT bpp = FormatBytesPerPixel(format_);
  for (UINT y = 0; y < height; ++y) {
    const std::uint8_t* row = image + static_cast<std::size_t>(y) * pitch;
    for (UINT x = 0; x < width; ++x) {
      // Where desktop pixel (x, y) lies in the unrotated frame.
      UINT fx = x, fy = y;
      switch (rotation_) {
        case DXGI_MODE_ROTATION_ROTATE90:
          // With a width of 1080 and a height of 1920, desktop pixel (0, 0) goes to (0, 1079), the
          // bottom left of the 1920 x 1080 frame.
          fx = y;
          fy = width - 1 - x;
          break;
        case DXGI_MODE_ROTATION_ROTATE180:
          fx = width - 1 - x;
          fy = height - 1 - y;
          break;
        case DXGI_MODE_ROTATION_ROTATE270:
          fx = height - 1 - y;
          fy = x;
          break;
        default:
          break;
      }
      WritePixel(row + x * 4, frame.data + static_cast<std::size_t>(fy) * frame.rowPitch + fx * bpp);
    }
  }
}

}  // namespace brindle::platform
