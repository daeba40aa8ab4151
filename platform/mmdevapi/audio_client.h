// The audio client of one render endpoint, made by IMMDevice::Activate.
#pragma once

#include <memory>

#include "platform/mmdevapi/audio_backend.h"
#include "platform/mmdevapi/audioclient.h"

namespace brindle::platform {

IAudioClient* CreateLoopbackAudioClient(std::shared_ptr<AudioBackend> backend, AudioEndpoint endpoint);

}  // namespace brindle::platform
