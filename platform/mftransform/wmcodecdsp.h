// The system's codec classes (wmcodecdsp.h): CLSID_MSH264EncoderMFT, the software H.264
// encoder transform, created with CoCreateInstance for IMFTransform.
#pragma once

#include "platform/mftransform/mftransform.h"

inline constexpr GUID CLSID_MSH264EncoderMFT = {
    0x6ca50344, 0x051a, 0x4ded, {0x97, 0x79, 0xa4, 0x33, 0x05, 0x16, 0x5e, 0x35}};

namespace brindle::platform {
// The class's object for CoCreateInstance, with one reference.
IMFTransform* CreateSystemH264Encoder();
}  // namespace brindle::platform
