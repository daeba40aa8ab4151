// The immediate context: pipeline state setters, copies between resources and CPU mappings.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/d3d11/d3d11_device.h"
#include "platform/dxgi/capture_model.h"

namespace brindle::platform::d3d11 {
namespace {

// Formats are compared by family, so two formats of one family can be copied to each other. Usage
// and bind flags are left out, which lets a default texture be copied to a staging one for
// reading.
bool SameLayout(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && FormatFamily(a.Format) == FormatFamily(b.Format) &&
         a.MipLevels == b.MipLevels && a.ArraySize == b.ArraySize;
}

// Copies a rectangle of pixels between two textures of one format family; NV12 rectangles are
// whole chroma blocks and carry their chroma along.
void CopyRect(const TextureBytes& dst, UINT dstX, UINT dstY, const TextureBytes& src, UINT srcX, UINT srcY, UINT width,
              UINT height) {
  // Nothing is checked against the texture sizes here, so callers must pass a rectangle that fits
  // both sides. Horizontal offsets are scaled to bytes: at 4 bytes a pixel, srcX 10 starts 40
  // bytes into the row.
  const UINT bpp = FormatBytesPerPixel(src.format);
  for (UINT row = 0; row < height; ++row) {
    std::memcpy(dst.data + static_cast<std::size_t>(dstY + row) * dst.rowPitch + dstX * bpp,
                src.data + static_cast<std::size_t>(srcY + row) * src.rowPitch + srcX * bpp, width * bpp);
  }
  if (src.format != DXGI_FORMAT_NV12) return;
  for (UINT row = 0; row < height / 2; ++row) {
    // Chroma has half the rows, but one two-byte pair per two pixels, so byte offsets and widths
    // equal the luma ones. An 8 x 4 rectangle at (4, 2) takes 2 chroma rows of 8 bytes, from
    // chroma row 1, byte 4.
    std::memcpy(dst.chroma() + static_cast<std::size_t>(dstY / 2 + row) * dst.rowPitch + dstX,
                src.chroma() + static_cast<std::size_t>(srcY / 2 + row) * src.rowPitch + srcX, width);
  }
}

}  // namespace

void PipelineState::Clear() {
  vertexShader.Reset();
  pixelShader.Reset();
  constants.Reset();
  sampler.Reset();
  source.Reset();
  target.Reset();
  rasterizer.Reset();
  topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // The old viewport numbers stay in place; hasViewport alone says whether they count.
  hasViewport = false;
}

// The context has several interface bases at different addresses, so each answer needs its own
// cast. Hiding ID3D11VideoContext hides ID3D11VideoContext1 too, while hiding only the latter
// leaves the former available.
HRESULT Context::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(riid, ID3D11DeviceContext::kIid) || IsEqualGUID(riid, ID3D11DeviceChild::kIid)) {
    *out = static_cast<ID3D11DeviceContext*>(this);
  } else if (IsEqualGUID(riid, ID3D11Multithread::kIid)) {
    *out = static_cast<ID3D11Multithread*>(this);
  } else if (IsEqualGUID(riid, ID3D11VideoContext::kIid) && !CaptureInterfaceHidden("ID3D11VideoContext")) {
    *out = static_cast<ID3D11VideoContext*>(static_cast<ID3D11VideoContext1*>(this));
  } else if (IsEqualGUID(riid, ID3D11VideoContext1::kIid) && !CaptureInterfaceHidden("ID3D11VideoContext") &&
             !CaptureInterfaceHidden("ID3D11VideoContext1")) {
    *out = static_cast<ID3D11VideoContext1*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The context has no count of its own: a reference to it is a reference to the device, so holding
// the context keeps device_ alive.
ULONG Context::AddRef() { return device_->AddRef(); }
ULONG Context::Release() { return device_->Release(); }

void Context::GetDevice(ID3D11Device** device) {
  device_->AddRef();
  *device = device_;
}

// The lock and its setting belong to the device, so these calls act on the device's state and not
// on a copy in the context.
void Context::Enter() { device_->Enter(); }
void Context::Leave() { device_->Leave(); }
BOOL Context::SetMultithreadProtected(BOOL on) { return device_->SetMultithreadProtected(on); }
BOOL Context::GetMultithreadProtected() { return device_->GetMultithreadProtected(); }

// No input layout, blend or depth-stencil state objects exist; only null is bound.
void Context::IASetInputLayout(ID3D11InputLayout*) {}
void Context::OMSetBlendState(ID3D11BlendState*, const float*, UINT) {}
void Context::OMSetDepthStencilState(ID3D11DepthStencilState*, UINT) {}

void Context::RSSetState(ID3D11RasterizerState* state) {
  ProtectedCall call(device_);
  // The static_cast is unchecked: the object must be this implementation's own RasterizerState.
  // The other setters rely on the same for their types.
  state_.rasterizer.Set(static_cast<RasterizerState*>(state));
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  ProtectedCall call(device_);
  // Only the first viewport is kept. A zero count or null array leaves none bound.
  state_.hasViewport = count > 0 && viewports != nullptr;
  if (state_.hasViewport) state_.viewport = viewports[0];
}

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void*) {
  ProtectedCall call(device_);
  // Only the first view is kept; a zero count or null array unbinds the target.
  state_.target.Set(count > 0 && views != nullptr ? static_cast<RenderTargetView*>(views[0]) : nullptr);
}

void Context::VSSetShader(ID3D11VertexShader* shader, void* const*, UINT) {
  ProtectedCall call(device_);
  state_.vertexShader.Set(static_cast<VertexShader*>(shader));
}

void Context::PSSetShader(ID3D11PixelShader* shader, void* const*, UINT) {
  ProtectedCall call(device_);
  state_.pixelShader.Set(static_cast<PixelShader*>(shader));
}

// Slot 0 is the only one the kernels read; other slots are not kept.
void Context::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  ProtectedCall call(device_);
  // A null array with a non-zero count unbinds slot 0. A call starting at slot 1, or with count 0,
  // leaves slot 0 as it was. Samplers and shader resources follow the same rule.
  if (start == 0 && count > 0) state_.constants.Set(buffers != nullptr ? static_cast<Buffer*>(buffers[0]) : nullptr);
}

void Context::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  ProtectedCall call(device_);
  if (start == 0 && count > 0) state_.sampler.Set(samplers != nullptr ? static_cast<SamplerState*>(samplers[0]) : nullptr);
}

void Context::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  ProtectedCall call(device_);
  if (start == 0 && count > 0) state_.source.Set(views != nullptr ? static_cast<ShaderResourceView*>(views[0]) : nullptr);
}

void Context::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  ProtectedCall call(device_);
  // Copying a resource onto itself would change nothing, and it would hand memcpy overlapping
  // ranges.
  if (dst == src) return;
  if (Buffer *to = AsBuffer(dst), *from = AsBuffer(src); to != nullptr && from != nullptr) {
    if (to->bytes.size() == from->bytes.size() && to->desc().Usage != D3D11_USAGE_IMMUTABLE) to->bytes = from->bytes;
    return;
  }
  Texture2D* to = AsTexture(dst);
  Texture2D* from = AsTexture(src);
  // While a texture is mapped the caller holds a pointer to its bytes, so copies from or to it do
  // nothing until Unmap.
  if (to == nullptr || from == nullptr || !SameLayout(to->desc(), from->desc()) ||
      to->desc().Usage == D3D11_USAGE_IMMUTABLE || to->mapped || from->mapped) {
    return;
  }
  // SameLayout has shown the sizes to be equal, so the full rectangle fits without clipping.
  CopyRect(to->bytes(), 0, 0, from->bytes(), 0, 0, from->desc().Width, from->desc().Height);
}

// Unlike CopyResource, the two textures may differ in size. Only subresource 0 of textures is
// handled.
void Context::CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                    ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) {
  ProtectedCall call(device_);
  Texture2D* to = AsTexture(dst);
  Texture2D* from = AsTexture(src);
  if (to == nullptr || from == nullptr || dstSubresource != 0 || srcSubresource != 0 || dstZ != 0 ||
      FormatFamily(to->desc().Format) != FormatFamily(from->desc().Format) || to->mapped || from->mapped) {
    return;
  }
  D3D11_BOX box{0, 0, 0, from->desc().Width, from->desc().Height, 1};
  if (srcBox != nullptr) box = *srcBox;
  // A box that leaves the source, or is empty, drops the whole copy. The left and right test also
  // keeps the unsigned subtractions below from wrapping.
  if (box.right > from->desc().Width || box.bottom > from->desc().Height || box.left >= box.right ||
      box.top >= box.bottom) {
    return;
  }
  // The destination clips instead of refusing. The inner min stops the subtraction from wrapping:
  // with a destination 100 wide, dstX 90 and a box 30 wide give 10, and dstX 120 gives 100 - 100 =
  // 0.
  const UINT width = std::min(box.right - box.left, to->desc().Width - std::min(dstX, to->desc().Width));
  const UINT height = std::min(box.bottom - box.top, to->desc().Height - std::min(dstY, to->desc().Height));
  // NV12 regions are whole 2 x 2 blocks, as the runtime requires.
  if (from->desc().Format == DXGI_FORMAT_NV12 &&
      ((box.left | box.top | dstX | dstY | width | height) & 1) != 0) {
    // Or-ing the values keeps the low bit if any of them is odd, so one test covers all six. The
    // sizes tested are the clipped ones.
    return;
  }
  if (width == 0 || height == 0) return;
  CopyRect(to->bytes(), dstX, dstY, from->bytes(), box.left, box.top, width, height);
}

void Context::UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* dstBox, const void* data,
                                UINT rowPitch, UINT) {
  ProtectedCall call(device_);
  if (data == nullptr || dstSubresource != 0) return;
  if (Buffer* buffer = AsBuffer(dst)) {
    if (buffer->desc().Usage != D3D11_USAGE_DEFAULT) return;
    // For a buffer the box's left and right are byte offsets: 16 and 32 write 16 bytes at offset
    // 16. The data pointer is the start of the box's bytes, not of the whole buffer.
    const UINT begin = dstBox != nullptr ? dstBox->left : 0;
    const UINT end = dstBox != nullptr ? dstBox->right : buffer->desc().ByteWidth;
    if (begin < end && end <= buffer->desc().ByteWidth) std::memcpy(buffer->bytes.data() + begin, data, end - begin);
    return;
  }
  Texture2D* texture = AsTexture(dst);
  if (texture == nullptr || texture->desc().Usage != D3D11_USAGE_DEFAULT) return;
  D3D11_BOX box{0, 0, 0, texture->desc().Width, texture->desc().Height, 1};
  if (dstBox != nullptr) box = *dstBox;
  if (box.right > texture->desc().Width || box.bottom > texture->desc().Height || box.left >= box.right ||
      box.top >= box.bottom) {
    return;
  }
  if (texture->desc().Format == DXGI_FORMAT_NV12 && ((box.left | box.top | box.right | box.bottom) & 1) != 0) return;
  // Wrapping the caller's memory as a texture the size of the box lets CopyRect do the work,
  // chroma included. The const_cast is needed only for the field's type, since CopyRect just reads
  // its source.
  TextureBytes source{static_cast<std::uint8_t*>(const_cast<void*>(data)), rowPitch, box.right - box.left,
                      box.bottom - box.top, texture->desc().Format};
  CopyRect(texture->bytes(), box.left, box.top, source, 0, 0, source.width, source.height);
}

// Hands out a pointer to the resource's own bytes, without a copy, so writes take effect at once.
// WRITE_DISCARD likewise leaves the old contents in place.
HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  ProtectedCall call(device_);
  // Cleared before the checks, so a failed Map leaves a null data pointer.
  if (mapped != nullptr) *mapped = D3D11_MAPPED_SUBRESOURCE{};
  if (mapped == nullptr || subresource != 0 || (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) != 0) return E_INVALIDARG;
  // Staging resources need the CPU access bits that match the map type, and READ_WRITE needs
  // exactly both. Dynamic resources allow just the two write types, and their CPU flags are not
  // looked at.
  auto allowed = [type](D3D11_USAGE usage, UINT cpu) {
    switch (type) {
      case D3D11_MAP_READ:
        return usage == D3D11_USAGE_STAGING && (cpu & D3D11_CPU_ACCESS_READ) != 0;
      case D3D11_MAP_WRITE:
        return usage == D3D11_USAGE_STAGING && (cpu & D3D11_CPU_ACCESS_WRITE) != 0;
      case D3D11_MAP_READ_WRITE:
        return usage == D3D11_USAGE_STAGING && cpu == (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
      case D3D11_MAP_WRITE_DISCARD:
      case D3D11_MAP_WRITE_NO_OVERWRITE:
        return usage == D3D11_USAGE_DYNAMIC;
    }
    return false;
  };
  if (Buffer* buffer = AsBuffer(resource)) {
    if (buffer->mapped || !allowed(buffer->desc().Usage, buffer->desc().CPUAccessFlags)) return E_INVALIDARG;
    // A fault is returned before the flag is set, so a failed Map leaves the buffer unmapped and
    // needs no Unmap. The texture path keeps the same order.
    if (HRESULT hr = CaptureFault("Map"); FAILED(hr)) return hr;
    buffer->mapped = true;
    *mapped = {buffer->bytes.data(), buffer->desc().ByteWidth, buffer->desc().ByteWidth};
    return S_OK;
  }
  Texture2D* texture = AsTexture(resource);
  if (texture == nullptr || texture->mapped || !allowed(texture->desc().Usage, texture->desc().CPUAccessFlags)) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("Map"); FAILED(hr)) return hr;
  texture->mapped = true;
  const TextureBytes bytes = texture->bytes();
  *mapped = {bytes.data, bytes.rowPitch, static_cast<UINT>(texture->SizeBytes())};
  return S_OK;
}

// Clearing the flag is all that is needed, as there is no separate copy to write back. Unmapping a
// resource that is not mapped changes nothing.
void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
  ProtectedCall call(device_);
  if (subresource != 0) return;
  if (Buffer* buffer = AsBuffer(resource)) {
    buffer->mapped = false;
  } else if (Texture2D* texture = AsTexture(resource)) {
    texture->mapped = false;
  }
}

}  // namespace brindle::platform::d3d11
