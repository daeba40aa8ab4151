// The bitmap source objects, made by the factory and the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {

IWICBitmapFrameDecode* CreateDecodedFrame(UINT width, UINT height, std::vector<std::uint8_t> bgraPixels);
IWICFormatConverter* CreateFormatConverterObject();
IWICBitmapScaler* CreateBitmapScalerObject();

}  // namespace brindle::platform
