// The capture pipeline's encoder factory over the Media Foundation encoders: SelectEncoder for
// captured textures, CreateSoftwareEncoderFallback for CPU frames.
#pragma once

#include <memory>

#include "capture/pipeline/encoder_factory.h"

namespace brindle {

std::unique_ptr<VideoEncoderFactory> MakeMfEncoderFactory();

}  // namespace brindle
