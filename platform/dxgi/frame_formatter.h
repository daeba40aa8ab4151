// What a duplicated frame holds when it is not the X image as it stands: the unrotated image of a
// rotated output (as DXGI delivers it), and the HDR formats an HDR output offers, made from the
// 8-bit X image (Xvfb is 8-bit only) at the output's SDR white level: scRGB half floats where 1.0
// is 80 nits, or PQ code values with BT.2020 primaries in R10G10B10A2.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/dxgi/dxgi.h"

namespace brindle::platform {

class FrameFormatter {
 public:
  // sdrWhiteScale: the SDR white level as a multiple of 80 nits.
  FrameFormatter(DXGI_FORMAT format, double sdrWhiteScale, DXGI_MODE_ROTATION rotation);

  // The frame's size for a desktop rectangle of width x height.
  void FrameSize(UINT width, UINT height, UINT& frameWidth, UINT& frameHeight) const;
  // Writes the X image (B, G, R, x rows of `pitch` bytes, the desktop's orientation) into `frame`.
  void Fill(const std::uint8_t* image, std::uint32_t pitch, UINT width, UINT height, const TextureBytes& frame) const;

 private:
  void WritePixel(const std::uint8_t* bgr, std::uint8_t* target) const;

  DXGI_FORMAT format_;
  DXGI_MODE_ROTATION rotation_;
  std::vector<std::uint16_t> halfOfByte_;   // scRGB half float of each 8-bit sRGB value
  std::vector<float> linearOfByte_;         // BT.709 linear light of each value, in units of 10,000 nits
  std::vector<std::uint16_t> pqOfLinear_;   // 10-bit PQ code of linear light in 1/65535 of 10,000 nits
};

}  // namespace brindle::platform
