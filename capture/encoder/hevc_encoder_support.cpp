/*
 * Answers by building a real encoder: the hardware adapters in turn get a device and a 1280x720
 * NV12 texture, and SelectEncoder runs on them until one adapter yields an H.265 encoder. The
 * mutex lets one probe run at a time, and the atomic flag, once set, is not cleared and lets later
 * calls skip the probe.
 */
#include "capture/encoder/hevc_encoder_support.h"

#include <atomic>
#include <mutex>

#include "capture/encoder/encode_device.h"
#include "capture/encoder/encoder_selection.h"
#include "platform/dxgi/dxgi.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

constexpr int kProbeWidth = 1280, kProbeHeight = 720, kProbeFps = 60;
constexpr std::int32_t kProbeBitrate = 4'000'000;

std::atomic<bool> gHevcWorks{false};
std::mutex gProbeMutex;

// Adapter i in high-performance order where the factory offers it, else in plain order.
ComPtr<IDXGIAdapter1> AdapterAt(IDXGIFactory1* factory, IDXGIFactory6* preferred, UINT index) {
  ComPtr<IDXGIAdapter1> adapter;
  const HRESULT hr = preferred != nullptr
                         ? preferred->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                                 IDXGIAdapter1::kIid,
                                                                 reinterpret_cast<void**>(adapter.GetAddressOf()))
                         : factory->EnumAdapters1(index, adapter.GetAddressOf());
  // A failed enumeration, including the end of the list, becomes null, which ends the caller's
  // loop.
  return SUCCEEDED(hr) ? adapter : nullptr;
}

bool AdapterEncodesHevc(IDXGIAdapter1* adapter) {
  ComPtr<ID3D11Device> device = CreateEncodeDevice(adapter);
  if (!device) return false;
  const D3D11_TEXTURE2D_DESC desc = Nv12TextureDesc(kProbeWidth, kProbeHeight, D3D11_USAGE_DEFAULT, 0, 0);
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()))) return false;
  std::string chosen;
  // The encoder is a temporary that is destroyed within this statement, before the texture and
  // device it was built on are released.
  return SelectEncoder(texture.Get(), 0, 1, kProbeFps, kProbeBitrate, &chosen, {}, nullptr, 0) != nullptr;
}

}  // namespace

bool ProbeHevcEncoderSupport() {
  if (gHevcWorks.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(gProbeMutex);
  // A caller that waited for the lock may find that the probe before it succeeded.
  if (gHevcWorks.load(std::memory_order_acquire)) return true;
  ComPtr<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())))) return false;
  ComPtr<IDXGIFactory6> preferred;
  // Without IDXGIFactory6 this pointer stays null and AdapterAt uses the plain order.
  factory.As(&preferred);
  for (UINT i = 0;; ++i) {
    ComPtr<IDXGIAdapter1> adapter = AdapterAt(factory.Get(), preferred.Get(), i);
    if (!adapter) break;
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(adapter->GetDesc1(&desc)) || (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) continue;
    if (AdapterEncodesHevc(adapter.Get())) {
      gHevcWorks.store(true, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace brindle
