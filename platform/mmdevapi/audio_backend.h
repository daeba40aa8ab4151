// Between the Windows side of the audio stand-in and what stands behind it: the sound server
// (pulse_backend_linux.cpp), or a test's script (audio_capture_script.h).
#pragma once

#include <memory>
#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

// A render endpoint: one sink of the sound server and the source that records what it plays.
struct AudioEndpoint {
  std::string sinkName;
  std::string monitorSource;
};

// One loopback recording of an endpoint, 16-bit stereo at 48 kHz. Safe to call from any thread.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  virtual HRESULT SetRunning(bool running) = 0;
  // S_OK with the next packet (frames 0: none ready; data null: a hole of silence), the same
  // packet until it is dropped; AUDCLNT_E_DEVICE_INVALIDATED once the endpoint has gone.
  virtual HRESULT PeekPacket(const BYTE*& data, UINT32& frames) = 0;
  virtual HRESULT DropPacket() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // S_OK, or E_NOTFOUND when there is no default sink (or no server).
  virtual HRESULT DefaultRenderEndpoint(AudioEndpoint& endpoint) = 0;
  // S_OK with a corked stream, or AUDCLNT_E_DEVICE_INVALIDATED (the endpoint is gone) or
  // AUDCLNT_E_SERVICE_NOT_RUNNING (no answer in time).
  virtual HRESULT OpenLoopback(const AudioEndpoint& endpoint, std::unique_ptr<LoopbackStream>& stream) = 0;
};

// The script a test installed, else the sound server.
std::shared_ptr<AudioBackend> CurrentAudioBackend();
std::shared_ptr<AudioBackend> MakePulseAudioBackend();

}  // namespace brindle::platform
