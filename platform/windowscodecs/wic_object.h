// The reference count of the WIC objects, and the factories for the
// objects one file of it hands to another.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/combase/com_object.h"
#include "platform/windowscodecs/wincodec.h"

namespace brindle::platform {

template <typename Interface>
using WicObject = ComObject<Interface>;

IWICStream* CreateMemoryStream(bool growable);
// Reads a whole BGRA source: S_OK with the pixels, or the source's failure.
HRESULT ReadAllPixels(IWICBitmapSource* source, UINT& width, UINT& height, std::vector<std::uint8_t>& pixels);

}  // namespace brindle::platform
