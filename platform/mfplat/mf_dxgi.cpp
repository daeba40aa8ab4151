// Direct3D in Media Foundation: MFCreateDXGISurfaceBuffer, whose Lock reads the texture into
// system memory as the packed picture (as Windows copies a surface for a CPU reader) and whose
// IMFDXGIBuffer hands the texture itself to a hardware reader, and MFCreateDXGIDeviceManager.
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/combase/com_object.h"
#include "platform/d3d11/d3d11.h"
#include "platform/mfplat/mfapi.h"
#include "platform/wrl/client.h"

using Microsoft::WRL::ComPtr;

namespace brindle::platform {
namespace {

// Rows of the packed picture a texture of this description holds (NV12: luma, then half as many
// chroma rows), and their width in bytes.
UINT PackedRows(const D3D11_TEXTURE2D_DESC& desc) {
  return desc.Format == DXGI_FORMAT_NV12 ? desc.Height * 3 / 2 : desc.Height;
}
UINT PackedRowBytes(const D3D11_TEXTURE2D_DESC& desc) {
  return desc.Format == DXGI_FORMAT_NV12 ? desc.Width : desc.Width * 4;
}

class SurfaceBuffer final : public IMFMediaBuffer, public IMF2DBuffer, public IMFDXGIBuffer {
 public:
  SurfaceBuffer(ID3D11Texture2D* texture, UINT subresource) : texture_(texture), subresource_(subresource) {
    texture_->GetDesc(&desc_);
    current_ = PackedRows(desc_) * PackedRowBytes(desc_);
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IMFMediaBuffer::kIid)) *out = static_cast<IMFMediaBuffer*>(this);
    if (IsEqualGUID(riid, IMF2DBuffer::kIid)) *out = static_cast<IMF2DBuffer*>(this);
    if (IsEqualGUID(riid, IMFDXGIBuffer::kIid)) *out = static_cast<IMFDXGIBuffer*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_POINTER;
    if (HRESULT hr = ReadTexture(); FAILED(hr)) return hr;
    *data = packed_.data();
    if (maxLength) *maxLength = static_cast<DWORD>(packed_.size());
    if (currentLength) *currentLength = current_;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = current_;
    return S_OK;
  }
  HRESULT SetCurrentLength(DWORD length) override {
    if (length > PackedRows(desc_) * PackedRowBytes(desc_)) return E_INVALIDARG;
    current_ = length;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = PackedRows(desc_) * PackedRowBytes(desc_);
    return S_OK;
  }
  HRESULT GetContiguousLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = PackedRows(desc_) * PackedRowBytes(desc_);
    return S_OK;
  }
  HRESULT GetResource(REFIID riid, LPVOID* out) override {
    if (out == nullptr) return E_POINTER;
    return texture_->QueryInterface(riid, out);
  }
  HRESULT GetSubresourceIndex(UINT* subresource) override {
    if (subresource == nullptr) return E_POINTER;
    *subresource = subresource_;
    return S_OK;
  }

 private:
  // Through a staging copy on the texture's own device, as a reader without GPU access must.
  HRESULT ReadTexture() {
    ComPtr<ID3D11Device> device;
    texture_->GetDevice(device.GetAddressOf());
    if (!device) return E_UNEXPECTED;
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    D3D11_TEXTURE2D_DESC staging = desc_;
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    staging.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> copy;
    if (HRESULT hr = device->CreateTexture2D(&staging, nullptr, copy.GetAddressOf()); FAILED(hr)) return hr;
    context->CopyResource(copy.Get(), texture_.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (HRESULT hr = context->Map(copy.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr)) return hr;
    const UINT rows = PackedRows(desc_), rowBytes = PackedRowBytes(desc_);
    packed_.resize(static_cast<std::size_t>(rows) * rowBytes);
    for (UINT y = 0; y < rows; ++y) {
      std::memcpy(packed_.data() + static_cast<std::size_t>(y) * rowBytes,
                  static_cast<const BYTE*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch, rowBytes);
    }
    context->Unmap(copy.Get(), 0);
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
  ComPtr<ID3D11Texture2D> texture_;
  const UINT subresource_;
  D3D11_TEXTURE2D_DESC desc_{};
  DWORD current_ = 0;
  std::vector<BYTE> packed_;
};

class DeviceManager final : public ComObject<IMFDXGIDeviceManager> {
 public:
  explicit DeviceManager(UINT token) : token_(token) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IMFDXGIDeviceManager::kIid)) return E_NOINTERFACE;
    *out = static_cast<IMFDXGIDeviceManager*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT ResetDevice(IUnknown* device, UINT token) override {
    if (device == nullptr || token != token_) return E_INVALIDARG;
    ComPtr<ID3D11Device> d3d;
    if (FAILED(device->QueryInterface(ID3D11Device::kIid, reinterpret_cast<void**>(d3d.GetAddressOf())))) {
      return E_INVALIDARG;
    }
    device_ = d3d;
    return S_OK;
  }

 private:
  const UINT token_;
  ComPtr<ID3D11Device> device_;
};

std::atomic<UINT> gNextToken{1};

}  // namespace
}  // namespace brindle::platform

HRESULT MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown* punkSurface, UINT uSubresourceIndex, BOOL,
                                  IMFMediaBuffer** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  if (punkSurface == nullptr || !IsEqualGUID(riid, ID3D11Texture2D::kIid)) return E_INVALIDARG;
  ComPtr<ID3D11Texture2D> texture;
  if (FAILED(punkSurface->QueryInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf())))) {
    return E_INVALIDARG;
  }
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  if (uSubresourceIndex >= desc.MipLevels * desc.ArraySize) return E_INVALIDARG;
  *ppBuffer = new brindle::platform::SurfaceBuffer(texture.Get(), uSubresourceIndex);
  return S_OK;
}

HRESULT MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** ppDeviceManager) {
  if (resetToken == nullptr || ppDeviceManager == nullptr) return E_POINTER;
  *resetToken = brindle::platform::gNextToken++;
  *ppDeviceManager = new brindle::platform::DeviceManager(*resetToken);
  return S_OK;
}
