/*
 * Picks the VBV limits from the settings: mode 1 with mean 4,000,000, maximum 6,000,000 and no
 * buffer gives 6,000,000 for both.
 */
#include "platform/mftransform/video_encoder_backend.h"

namespace brindle::platform {

std::uint32_t VbvMaxRate(const VideoEncoderSettings& settings) {
  if (settings.rateControlMode == 1 && settings.maxBitrate > 0) return settings.maxBitrate;
  return settings.meanBitrate;
}

std::uint32_t VbvBufferSize(const VideoEncoderSettings& settings) {
  return settings.bufferSize > 0 ? settings.bufferSize : VbvMaxRate(settings);
}

}  // namespace brindle::platform
