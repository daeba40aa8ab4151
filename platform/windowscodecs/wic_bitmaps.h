// The bitmap source objects, made by the factory and the decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {

// A frame of known size whose pixels `decode` fills at the first CopyPixels (a failure gives
// WINCODEC_ERR_BADIMAGE then and at every later call).
IWICBitmapFrameDecode* CreateLazyFrame(UINT width, UINT height,
                                       std::function<bool(std::vector<std::uint8_t>& bgra)> decode);
IWICFormatConverter* CreateFormatConverterObject();
IWICBitmapFlipRotator* CreateFlipRotatorObject();
IWICBitmapScaler* CreateBitmapScalerObject();

}  // namespace brindle::platform
