// D3D11CreateDevice, the device's own calls and its interfaces.
#include "platform/d3d11/d3d11_device.h"

#include "platform/dxgi/capture_model.h"

namespace brindle::platform::d3d11 {

Device::Device(IDXGIAdapter* adapter, bool videoSupport) : adapter_(adapter), videoSupport_(videoSupport) {}

// A child with outside references holds one on the device, so by now whatever is still bound lives
// by its binding count alone, and clearing the slots frees it.
Device::~Device() { context_.ClearState(); }

ULONG Device::Release() {
  // The count is copied to a local because the members are gone once the object deletes itself.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The interfaces are separate bases, so each cast picks the pointer that matches the IID; a void
  // pointer to another base would call through the wrong table.
  if (IsEqualGUID(riid, ID3D11Device::kIid) || IsEqualGUID(riid, ID3D11Device1::kIid)) {
    *out = static_cast<ID3D11Device1*>(this);
  } else if (IsEqualGUID(riid, IDXGIDevice::kIid) || IsEqualGUID(riid, IDXGIObject::kIid)) {
    *out = static_cast<IDXGIDevice*>(this);
  } else if (IsEqualGUID(riid, ID3D11Multithread::kIid)) {
    *out = static_cast<ID3D11Multithread*>(this);
  } else if (IsEqualGUID(riid, ID3D11VideoDevice::kIid) && videoSupport_ &&
             !CaptureInterfaceHidden("ID3D11VideoDevice")) {
    *out = static_cast<ID3D11VideoDevice*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
  // The context is a member of the device, so a reference on the device is what keeps the returned
  // pointer valid.
  AddRef();
  *context = &context_;
}

HRESULT Device::GetDeviceRemovedReason() { return CaptureDeviceRemovedReason(); }

HRESULT Device::GetParent(REFIID riid, void** parent) {
  if (parent == nullptr) return E_POINTER;
  return adapter_->QueryInterface(riid, parent);
}

HRESULT Device::GetAdapter(IDXGIAdapter** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  adapter_->AddRef();
  *adapter = adapter_.Get();
  return S_OK;
}

Device* AsDevice(IUnknown* object) {
  if (object == nullptr) return nullptr;
  ID3D11Device* device = nullptr;
  if (FAILED(object->QueryInterface(ID3D11Device::kIid, reinterpret_cast<void**>(&device)))) return nullptr;
  // The query's reference is given back at once, so the result is borrowed and stays valid only
  // while the caller keeps the object alive.
  device->Release();
  // Every ID3D11Device in this process is one of ours.
  return static_cast<Device*>(device);
}

}  // namespace brindle::platform::d3d11

HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                          const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext) {
  using brindle::platform::d3d11::Device;
  // Outputs are nulled before the checks, so a failed call leaves no stale pointer behind.
  if (ppDevice != nullptr) *ppDevice = nullptr;
  if (ppImmediateContext != nullptr) *ppImmediateContext = nullptr;
  if (pAdapter == nullptr || DriverType != D3D_DRIVER_TYPE_UNKNOWN || Software != nullptr ||
      SDKVersion != D3D11_SDK_VERSION || (pFeatureLevels == nullptr && FeatureLevels != 0)) {
    return E_INVALIDARG;
  }
  IDXGIAdapter1* adapter1 = nullptr;
  if (FAILED(pAdapter->QueryInterface(IDXGIAdapter1::kIid, reinterpret_cast<void**>(&adapter1)))) return E_INVALIDARG;
  DXGI_ADAPTER_DESC1 description{};
  const HRESULT described = adapter1->GetDesc1(&description);
  adapter1->Release();
  if (FAILED(described)) return described;
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  // The caller's first supported entry wins, not the highest: {10_0, 11_0, 11_1} gives 11_0. No
  // list means 11_1, and a list with neither level fails.
  if (pFeatureLevels != nullptr) {
    bool found = false;
    for (UINT i = 0; i < FeatureLevels && !found; ++i) {
      if (pFeatureLevels[i] == D3D_FEATURE_LEVEL_11_1 || pFeatureLevels[i] == D3D_FEATURE_LEVEL_11_0) {
        level = pFeatureLevels[i];
        found = true;
      }
    }
    if (!found) return E_INVALIDARG;
  }
  if (HRESULT hr = brindle::platform::CaptureFault("D3D11CreateDevice"); FAILED(hr)) return hr;
  if (pFeatureLevel != nullptr) *pFeatureLevel = level;
  // With neither output wanted the call is a probe: the level has been reported and no device is
  // made.
  if (ppDevice == nullptr && ppImmediateContext == nullptr) return S_FALSE;
  // The new device starts with one reference. Asking for both outputs raises it to 2, one for each
  // pointer; asking for the context alone gives 1 + 1 - 1 = 1.
  auto* device = new Device(pAdapter, (Flags & D3D11_CREATE_DEVICE_VIDEO_SUPPORT) != 0);
  if (ppImmediateContext != nullptr) device->GetImmediateContext(ppImmediateContext);
  if (ppDevice != nullptr) {
    *ppDevice = device;
  } else {
    device->Release();
  }
  return S_OK;
}
