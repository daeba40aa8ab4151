// Between the imaging factory and the image file formats: each format recognises its bytes,
// reads the image's size from its header, and decodes the first image into BGRA rows, top row
// first. The decoder object (wic_decoder.cpp) is the same for all of them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {

using ImageBytes = std::vector<std::uint8_t>;

struct ImageCodec {
  GUID container;
  bool (*recognises)(const ImageBytes& bytes);
  // False when the header cannot be read or names an empty image.
  bool (*readSize)(const ImageBytes& bytes, UINT& width, UINT& height);
  // `bgra` is width x height x 4 bytes on entry; false for a broken image.
  bool (*decode)(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra);
};

const ImageCodec& PngCodec();
const ImageCodec& JpegCodec();
const ImageCodec& GifCodec();
const ImageCodec& WebpCodec();
const ImageCodec& BmpCodec();

// BGRA rows (top first) as a PNG file; false when libpng fails.
bool EncodePng(UINT width, UINT height, const std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& png);

// The decoder for the bytes: WINCODEC_ERR_COMPONENTNOTFOUND when no format recognises them,
// WINCODEC_ERR_BADIMAGE when the recognised format cannot read their size.
HRESULT CreateImageDecoder(ImageBytes bytes, IWICBitmapDecoder** decoder);

}  // namespace brindle::platform
