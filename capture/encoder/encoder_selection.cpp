/*
 * Picks the encoder for a capture texture. It identifies the capture GPU, looks up what won there
 * before, then opens and probes that GPU's encoders and, if none is real-time, those of the other
 * GPUs. EncoderSelectionState carries the inputs, the measurements and an early result between
 * these steps. The best measured candidate is opened anew and remembered; H.264 can end in the
 * software encoder. Callers steer a retry through the list of names already tried.
 */
#include "capture/encoder/encoder_selection.h"

#include <algorithm>
#include <cstdio>

#include "capture/encoder/encode_device.h"
#include "capture/encoder/encoder_choice_cache.h"
#include "capture/encoder/encoder_probe.h"
#include "capture/hresult_error.h"
#include "platform/dxgi/dxgi_surface.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

// Serves both as the name given to Create and as the name looked for in the tried list.
constexpr char kSoftwareName[] = "h264_mf_software";

// Without a list nothing counts as tried.
bool WasTried(const std::vector<std::string>* tried, const std::string& name) {
  return tried != nullptr && std::find(tried->begin(), tried->end(), name) != tried->end();
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// H.265 has no software encoder, and the software H.264 encoder is tried once per output.
bool SoftwareFallbackAllowed(int codec, const std::vector<std::string>& tried, std::string* error) {
  if (codec == 1) {
    SetError(error, "No hardware HEVC encoder available");
    return false;
  }
  // Holds only if the caller adds the chosen name to the list after that encoder fails.
  if (WasTried(&tried, kSoftwareName)) {
    SetError(error, "All encoders failed on this output");
    return false;
  }
  return true;
}

// Looks at measured candidates only; one that failed to open or to finish its probe has no entry
// and so cannot keep the other GPUs from being tried.
bool AnyRealTimeOnCaptureAdapter(const EncoderSelectionState& state) {
  return std::any_of(state.results.begin(), state.results.end(), [&](const EncoderProbeResult& result) {
    return result.stats.onCaptureAdapter && IsRealTimeProbe(result.stats, state.fps);
  });
}

// Step 4: the other GPUs, when the capture GPU has no real-time encoder.
bool TryOtherAdapters(EncoderSelectionState& state, IDXGIAdapter1* captureAdapter, const LUID& captureLuid, int codec,
                      std::string* error) {
  ComPtr<IDXGIFactory1> factory;
  if (!CheckHresult(captureAdapter->GetParent(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())),
                    "Enumerate fallback GPUs", error)) {
    // False is kept for a failed enumeration, which ends the selection. Finding no encoder on the
    // other GPUs still returns true, so the later steps go on.
    return false;
  }
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter;
    // EnumAdapters1 fails once the index passes the last adapter, which ends the loop.
    if (FAILED(factory->EnumAdapters1(i, adapter.GetAddressOf()))) break;
    DXGI_ADAPTER_DESC1 desc{};
    // Skips software adapters and the capture GPU, whose encoders step 3 has already handled. An
    // adapter is identified by both halves of its LUID.
    if (FAILED(adapter->GetDesc1(&desc)) || (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ||
        (desc.AdapterLuid.LowPart == captureLuid.LowPart && desc.AdapterLuid.HighPart == captureLuid.HighPart)) {
      continue;
    }
    ComPtr<ID3D11Device> device = CreateEncodeDevice(adapter.Get());
    if (!device) continue;
    for (const std::string& name : EncoderCandidateNames(codec)) {
      // The display name carries the adapter's index among all adapters, skipped ones included, so
      // "h264_mf" on adapter 1 becomes "h264_mf (GPU 1)" and stays distinct from the capture GPU's
      // encoder in the tried list and the cache.
      TryEncoderCandidate(state, {name, name + " (GPU " + std::to_string(i) + ")", device}, false);
      // Only a remembered candidate sets the result; otherwise the loop goes on and measures every
      // remaining GPU.
      if (state.result) return true;
    }
  }
  return true;
}

}  // namespace

// Leaves one of three outcomes: a remembered encoder in state.result, a measurement in
// state.results, or a line on stderr. A failure here does not reach the caller's error text.
void TryEncoderCandidate(EncoderSelectionState& state, const EncoderCandidate& candidate, bool onCaptureAdapter) {
  if (WasTried(state.tried, candidate.displayName)) return;
  auto encoder = std::make_unique<MfVideoEncoder>();
  std::string error;
  bool ok = encoder->Create(state.captureDevice, candidate.name, state.width, state.height, state.fps, state.bitrate,
                            candidate.device.Get(), &error, state.profile);
  // A remembered encoder skips the probe but still has to open. If it does not, it is logged like
  // any other failure and the remaining candidates are measured as usual.
  if (ok && !state.remembered.empty() && candidate.displayName == state.remembered) {
    state.chosenName = candidate.displayName;
    state.result = std::move(encoder);
    return;
  }
  if (ok) {
    EncoderProbeStats stats;
    ok = ProbeEncoderLatency(*encoder, state.texture, state.fps, onCaptureAdapter, &stats, &error);
    // Only the candidate and its numbers are kept. The encoder itself is destroyed on return, so
    // probed encoders do not pile up, and the winner has to be created again later.
    if (ok) state.results.push_back({candidate, stats});
  }
  if (!ok) std::fprintf(stderr, "%s: %s\n", candidate.displayName.c_str(), error.c_str());
}

std::unique_ptr<MfVideoEncoder> SelectEncoder(ID3D11Texture2D* texture, std::uint32_t, int codec, int fps,
                                              std::int32_t bitrate, std::string* chosenName,
                                              const std::vector<std::string>& tried, std::string* error,
                                              int h264ProfileIndex) {
  if (texture == nullptr) {
    CheckHresult(E_POINTER, "Identify capture device", error);
    return nullptr;
  }
  // 1. The capture device, its size and its adapter.
  ComPtr<ID3D11Device> captureDevice;
  texture->GetDevice(captureDevice.GetAddressOf());
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  ComPtr<IDXGIDevice> dxgiDevice;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIAdapter1> adapter1;
  DXGI_ADAPTER_DESC1 adapterDesc{};
  // The chain stops at the first failure, so each interface pointer is used only after the call
  // that fills it has succeeded. The null device is checked the same way, through E_POINTER.
  if (!CheckHresult(captureDevice ? captureDevice.As(&dxgiDevice) : E_POINTER, "Identify capture device", error) ||
      !CheckHresult(dxgiDevice->GetAdapter(adapter.GetAddressOf()), "Identify capture adapter", error) ||
      !CheckHresult(adapter.As(&adapter1), "Read capture adapter", error) ||
      !CheckHresult(adapter1->GetDesc1(&adapterDesc), "Read capture adapter", error)) {
    return nullptr;
  }

  // 2. What won here before.
  const EncoderCacheKey key{adapterDesc.AdapterLuid.HighPart,
                            static_cast<std::int32_t>(adapterDesc.AdapterLuid.LowPart),
                            static_cast<std::int32_t>(desc.Width),
                            static_cast<std::int32_t>(desc.Height),
                            fps,
                            codec,
                            h264ProfileIndex};
  // Holds plain pointers to the device, the texture and the tried list, so it must not outlive
  // this call.
  EncoderSelectionState state{.captureDevice = captureDevice.Get(),
                              .texture = texture,
                              .width = static_cast<int>(desc.Width),
                              .height = static_cast<int>(desc.Height),
                              .fps = fps,
                              .profile = h264ProfileIndex,
                              .bitrate = bitrate,
                              .tried = &tried};
  // The key includes size, rate, codec and profile, so a change in any of them starts with fresh
  // measurements.
  state.remembered = EncoderChoiceCache::Instance().Find(key).value_or("");

  // 3. The capture GPU's encoders.
  for (const std::string& name : EncoderCandidateNames(codec)) {
    // The capture device doubles as the encode device here, and the display name is the plain
    // name.
    TryEncoderCandidate(state, {name, name, captureDevice}, true);
    if (state.result) break;
  }

  // 4. The other GPUs, when the capture GPU keeps up with nothing.
  if (!state.result && !AnyRealTimeOnCaptureAdapter(state) &&
      !TryOtherAdapters(state, adapter1.Get(), adapterDesc.AdapterLuid, codec, error)) {
    return nullptr;
  }
  // Set only when the remembered encoder opened; the cache already holds its name, so nothing is
  // written back. One remembered on another GPU gets this far only after the capture GPU's own
  // encoders were tried and none was real-time.
  if (state.result) {
    if (chosenName != nullptr) *chosenName = state.chosenName;
    return std::move(state.result);
  }

  // 5-6. The best measured candidate that opens again wins and is remembered.
  SortByRank(state.results, fps);
  // Candidates that missed the real-time test are still in the list, behind those that passed, so
  // a slow hardware encoder is preferred to software.
  for (const EncoderProbeResult& result : state.results) {
    auto encoder = std::make_unique<MfVideoEncoder>();
    // No error text is requested, because a candidate that fails to reopen only passes the turn to
    // the next one.
    if (!encoder->Create(captureDevice.Get(), result.candidate.name, state.width, state.height, fps, bitrate,
                         result.candidate.device.Get(), nullptr, h264ProfileIndex)) {
      continue;
    }
    if (chosenName != nullptr) *chosenName = result.candidate.displayName;
    // Stores the display name, since that is what TryEncoderCandidate compares, and only after the
    // encoder has opened a second time.
    EncoderChoiceCache::Instance().Remember(key, result.candidate.displayName);
    return encoder;
  }

  // 7. No hardware encoder: H.264 falls back to software once.
  if (!SoftwareFallbackAllowed(codec, tried, error)) return nullptr;
  auto software = std::make_unique<MfVideoEncoder>();
  // The software encoder gets no encode device. Its success is not remembered, so the next
  // selection with this key measures the hardware again.
  if (!software->Create(captureDevice.Get(), kSoftwareName, state.width, state.height, fps, bitrate, nullptr, error,
                        h264ProfileIndex)) {
    return nullptr;
  }
  if (chosenName != nullptr) *chosenName = kSoftwareName;
  return software;
}

std::unique_ptr<MfVideoEncoder> CreateSoftwareEncoderFallback(int width, int height, int codec, int fps,
                                                              std::int32_t bitrate, std::string* chosenName,
                                                              const std::vector<std::string>& tried,
                                                              std::string* error, int h264ProfileIndex) {
  if (!SoftwareFallbackAllowed(codec, tried, error)) return nullptr;
  auto encoder = std::make_unique<MfVideoEncoder>();
  if (!encoder->Create(nullptr, kSoftwareName, width, height, fps, bitrate, nullptr, error, h264ProfileIndex)) {
    return nullptr;
  }
  if (chosenName != nullptr) *chosenName = kSoftwareName;
  return encoder;
}

}  // namespace brindle
