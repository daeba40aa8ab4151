// The objects behind the Direct3D 11 interfaces. A device child holds a reference on its device;
// the immediate context holds its bound objects by binding counts instead, which keep an object
// alive but not the device, so that the device's last Release clears the context and frees what
// only the pipeline still held (Direct3D's "internal" references).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/shader_bytecode.h"
#include "platform/d3d11/texture_memory.h"

namespace brindle::platform::d3d11 {

class Device;
class SharedTextureSegment;

// The reference and binding counts of a device child, in one word so that the last of either
// frees it exactly once.
class ChildLife {
 public:
  explicit ChildLife(Device* device);
  virtual ~ChildLife() = default;
  ChildLife(const ChildLife&) = delete;
  ChildLife& operator=(const ChildLife&) = delete;

  ULONG AddReference();
  ULONG ReleaseReference();
  void Bind();
  void Unbind();
  Device* owner() const { return device_; }

 private:
  static constexpr std::uint64_t kReference = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> counts_{kReference};
  Device* device_;
};

// A device child offering `Interface` (and what it derives from, listed in Offer).
template <typename Interface>
class Child : public Interface, public ChildLife {
 public:
  explicit Child(Device* device) : ChildLife(device) {}
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override { return ReleaseReference(); }
  void GetDevice(ID3D11Device** device) override;

 protected:
  HRESULT Offer(REFIID riid, void** out, std::initializer_list<GUID> offered) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (const GUID& iid : offered) {
      if (IsEqualGUID(iid, riid)) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }
};

// A context slot that holds its object by a binding count.
template <typename T>
class Binding {
 public:
  Binding() = default;
  ~Binding() { Reset(); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  void Set(T* object) {
    if (object == object_) return;
    if (object) object->Bind();
    Reset();
    object_ = object;
  }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Unbind();
  }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

class Texture2D final : public ID3D11Texture2D, public IDXGISurface1, public IDXGIResource, public ChildLife {
 public:
  Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc, ExternalTextureMemory memory);
  static HRESULT Create(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                        ID3D11Texture2D** texture);

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override { return ReleaseReference(); }
  void GetDevice(ID3D11Device** device) override;
  HRESULT GetDevice(REFIID riid, void** device) override;
  HRESULT GetParent(REFIID riid, void** parent) override;
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
  HRESULT GetDC(BOOL discard, HDC* hdc) override;
  HRESULT ReleaseDC(RECT* dirty) override;

  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  TextureBytes bytes() const;
  // Total bytes of the subresource (NV12: both planes).
  std::size_t SizeBytes() const;
  bool mapped = false;
  // The segment of a texture shared by name (shared_texture.h), else null.
  std::shared_ptr<SharedTextureSegment> shared;

 private:
  ~Texture2D() override;
  D3D11_TEXTURE2D_DESC desc_;
  ExternalTextureMemory memory_;
  HDC dc_ = nullptr;
};

class Buffer final : public Child<ID3D11Buffer> {
 public:
  Buffer(Device* device, const D3D11_BUFFER_DESC& desc) : Child(device), bytes(desc.ByteWidth), desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11Resource::kIid, ID3D11Buffer::kIid});
  }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  const D3D11_BUFFER_DESC& desc() const { return desc_; }
  std::vector<std::uint8_t> bytes;
  bool mapped = false;

 private:
  D3D11_BUFFER_DESC desc_;
};

// The planes of an NV12 texture a render-target view can name.
enum class Plane { kWhole, kLuma, kChroma };

class ShaderResourceView final : public Child<ID3D11ShaderResourceView> {
 public:
  ShaderResourceView(Device* device, Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);
  ~ShaderResourceView() override;
  HRESULT QueryInterface(REFIID riid, void** out) override;
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = desc_; }
  Texture2D* texture() const { return texture_; }
  DXGI_FORMAT format() const { return desc_.Format; }

 private:
  Texture2D* texture_;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
};

class RenderTargetView final : public Child<ID3D11RenderTargetView> {
 public:
  RenderTargetView(Device* device, Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc, Plane plane);
  ~RenderTargetView() override;
  HRESULT QueryInterface(REFIID riid, void** out) override;
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override { *desc = desc_; }
  Texture2D* texture() const { return texture_; }
  DXGI_FORMAT format() const { return desc_.Format; }
  Plane plane() const { return plane_; }

 private:
  Texture2D* texture_;
  D3D11_RENDER_TARGET_VIEW_DESC desc_;
  Plane plane_;
};

class VertexShader final : public Child<ID3D11VertexShader> {
 public:
  VertexShader(Device* device, ShaderKernel kernel) : Child(device), kernel(kernel) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  const ShaderKernel kernel;
};

class PixelShader final : public Child<ID3D11PixelShader> {
 public:
  PixelShader(Device* device, ShaderKernel kernel) : Child(device), kernel(kernel) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  const ShaderKernel kernel;
};

class SamplerState final : public Child<ID3D11SamplerState> {
 public:
  SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc) : Child(device), desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  void GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = desc_; }
  const D3D11_SAMPLER_DESC& desc() const { return desc_; }

 private:
  D3D11_SAMPLER_DESC desc_;
};

class RasterizerState final : public Child<ID3D11RasterizerState> {
 public:
  RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc) : Child(device), desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  void GetDesc(D3D11_RASTERIZER_DESC* desc) override { *desc = desc_; }

 private:
  D3D11_RASTERIZER_DESC desc_;
};

// The texture behind a resource of this platform (null for a buffer or another object).
Texture2D* AsTexture(ID3D11Resource* resource);
Buffer* AsBuffer(ID3D11Resource* resource);

}  // namespace brindle::platform::d3d11
