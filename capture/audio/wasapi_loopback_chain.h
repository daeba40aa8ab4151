// The WASAPI objects of one loopback recording of the default speakers, built in order and
// released together. A failed step has written its "WASAPI: " line.
#pragma once

#include "platform/mmdevapi/audioclient.h"
#include "platform/mmdevapi/mmdeviceapi.h"
#include "platform/wrl/client.h"

namespace brindle {

class WasapiLoopbackChain {
 public:
  WasapiLoopbackChain() = default;
  ~WasapiLoopbackChain() { Release(); }
  WasapiLoopbackChain(const WasapiLoopbackChain&) = delete;
  WasapiLoopbackChain& operator=(const WasapiLoopbackChain&) = delete;

  // Enumerator, default render endpoint, audio client in shared loopback mode (48 kHz 16-bit
  // stereo, 20 ms buffer), capture service, started. False at the first failing step.
  bool Build();
  // Stops the client when it was started, then releases every object.
  void Release();
  IAudioCaptureClient* capture() const { return capture_.Get(); }

 private:
  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator_;
  Microsoft::WRL::ComPtr<IMMDevice> device_;
  Microsoft::WRL::ComPtr<IAudioClient> client_;
  Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_;
  bool started_ = false;
};

}  // namespace brindle
