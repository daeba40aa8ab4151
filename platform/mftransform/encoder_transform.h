// A video encoder transform (IMFTransform with ICodecAPI, IMFShutdown and, when asynchronous,
// IMFMediaEventGenerator) as one description of transform_model.h gives it.
#pragma once

#include "platform/mftransform/mftransform.h"
#include "platform/mftransform/transform_model.h"

namespace brindle::platform {

// The transform with one reference, counted as a creation of its name.
IMFTransform* CreateEncoderTransform(const TransformDescription& description);

}  // namespace brindle::platform
