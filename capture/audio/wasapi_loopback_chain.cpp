/*
 * Opens the default speakers for loopback recording. Each WASAPI object is obtained from the one
 * before it, so the order in Build is fixed. A failing step returns at once and leaves the earlier
 * objects held until Release, or until another Build replaces them.
 */
#include "capture/audio/wasapi_loopback_chain.h"

#include "capture/audio/wasapi_check.h"
#include "platform/combase/combaseapi.h"

namespace brindle {
namespace {

// What the encoder takes; WASAPI converts the mixer's format to it (AUTOCONVERTPCM).
constexpr WAVEFORMATEX kCaptureFormat{
    .wFormatTag = WAVE_FORMAT_PCM,
    .nChannels = 2,
    .nSamplesPerSec = 48000,
    .nAvgBytesPerSec = 192000,
    .nBlockAlign = 4,
    .wBitsPerSample = 16,
    .cbSize = 0,
};
constexpr REFERENCE_TIME kBufferDuration = 200000;  // 20 ms in 100-ns units: one frame of latency
// The loopback flag makes a render endpoint deliver what it plays; the other two let shared mode
// take a format other than the mixer's.
constexpr DWORD kStreamFlags =
    AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;

}  // namespace

bool WasapiLoopbackChain::Build() {
  if (!CheckWasapi(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                    reinterpret_cast<void**>(enumerator_.ReleaseAndGetAddressOf())),
                   "Audio endpoints")) {
    return false;
  }
  if (!CheckWasapi(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device_.ReleaseAndGetAddressOf()),
                   "Default speaker")) {
    return false;
  }
  if (!CheckWasapi(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr,
                                     reinterpret_cast<void**>(client_.ReleaseAndGetAddressOf())),
                   "Activate loopback")) {
    return false;
  }
  if (!CheckWasapi(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kBufferDuration, 0, &kCaptureFormat,
                                       nullptr),
                   "Initialize system audio")) {
    return false;
  }
  if (!CheckWasapi(client_->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(capture_.ReleaseAndGetAddressOf())),
                   "Loopback capture service")) {
    return false;
  }
  if (!CheckWasapi(client_->Start(), "Start system audio")) return false;
  // Set only once Start has succeeded, so Release does not call Stop on a client that is null or
  // never ran.
  started_ = true;
  return true;
}

void WasapiLoopbackChain::Release() {
  if (started_) client_->Stop();
  started_ = false;
  // Let go in the reverse of the order they were obtained, the capture service before its client.
  capture_.Reset();
  client_.Reset();
  device_.Reset();
  enumerator_.Reset();
}

}  // namespace brindle
