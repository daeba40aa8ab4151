// Textures, buffers, views, shaders and states: the checks the runtime makes when they are
// created, and the host memory of textures.
#include <cstring>

#include "platform/d3d11/d3d11_device.h"
#include "platform/d3d11/shared_texture.h"
#include "platform/dxgi/capture_model.h"
#include "platform/gdi32/gdi_objects.h"

namespace brindle::platform {

// Zero marks a format that textures here do not support, and CheckTextureDesc relies on that to
// reject it. A format added here becomes creatable, so FormatFamily and IsTypeless may need it
// too.
UINT FormatBytesPerPixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return 8;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return 4;
    case DXGI_FORMAT_R8G8_UNORM:
      return 2;
    case DXGI_FORMAT_R8_UNORM:
    // NV12 counts its luma plane, one byte per pixel. A chroma row holds half as many two-byte
    // pairs and so has the same byte width; RowsOf accounts for the extra rows.
    case DXGI_FORMAT_NV12:
      return 1;
    default:
      return 0;
  }
}

// Maps a typed format to its typeless sibling so that two formats can be compared for view
// compatibility. A B8G8R8A8_UNORM view fits a B8G8R8A8_TYPELESS texture because both map to the
// latter. Formats without a sibling listed here map to themselves and so match only themselves.
DXGI_FORMAT FormatFamily(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return DXGI_FORMAT_R16G16B16A16_TYPELESS;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
      return DXGI_FORMAT_R10G10B10A2_TYPELESS;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    default:
      return format;
  }
}

// On false the output is left untouched. On true it points into the texture's own memory and holds
// no reference, so the caller must keep the resource alive while using it.
bool TextureBytesOf(ID3D11Resource* resource, TextureBytes& bytes) {
  d3d11::Texture2D* texture = d3d11::AsTexture(resource);
  if (texture == nullptr) return false;
  bytes = texture->bytes();
  return true;
}

}  // namespace brindle::platform

namespace brindle::platform::d3d11 {
namespace {

bool IsTypeless(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R16G16B16A16_TYPELESS || format == DXGI_FORMAT_R10G10B10A2_TYPELESS ||
         format == DXGI_FORMAT_R8G8B8A8_TYPELESS || format == DXGI_FORMAT_B8G8R8A8_TYPELESS;
}

// Rows start on 64-byte boundaries, as drivers align them; callers must honour RowPitch.
UINT AlignedPitch(UINT width, UINT bytesPerPixel) { return (width * bytesPerPixel + 63) / 64 * 64; }

// NV12 stores its half-height chroma plane below the luma plane: a height of 1080 gives 1080 + 540
// = 1620 rows.
std::size_t RowsOf(const D3D11_TEXTURE2D_DESC& desc) {
  return desc.Format == DXGI_FORMAT_NV12 ? desc.Height + desc.Height / 2 : desc.Height;
}

// Shared by Texture2D::Create and CreateTextureOverMemory, so textures over outside memory obey
// the same rules as those allocated here.
HRESULT CheckTextureDesc(const D3D11_TEXTURE2D_DESC& d) {
  // The upper bound also keeps the pitch arithmetic small: the widest row is 16384 * 8 = 131072
  // bytes, far inside a UINT.
  if (d.Width == 0 || d.Height == 0 || d.Width > 16384 || d.Height > 16384) return E_INVALIDARG;
  // One mip level and one slice: all that capture and encoding create.
  if (d.MipLevels != 1 || d.ArraySize != 1 || d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return E_INVALIDARG;
  if (FormatBytesPerPixel(d.Format) == 0) return E_INVALIDARG;
  // Chroma is halved in both directions, so an odd size would leave a column or row without its
  // chroma sample.
  if (d.Format == DXGI_FORMAT_NV12 && (d.Width % 2 != 0 || d.Height % 2 != 0)) return E_INVALIDARG;
  // Masking and comparing rejects flags other than read and write, so the cases below need to
  // consider just those two.
  const UINT cpu = d.CPUAccessFlags & (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
  if (cpu != d.CPUAccessFlags) return E_INVALIDARG;
  switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
    case D3D11_USAGE_IMMUTABLE:
      if (cpu != 0) return E_INVALIDARG;
      break;
    case D3D11_USAGE_DYNAMIC:
      // Dynamic textures must ask for write access and nothing more; read combined with write
      // fails as well.
      if (cpu != D3D11_CPU_ACCESS_WRITE || (d.BindFlags & D3D11_BIND_RENDER_TARGET) != 0) return E_INVALIDARG;
      break;
    case D3D11_USAGE_STAGING:
      // Staging textures exist for the CPU: they need at least one access flag and cannot be bound
      // to the pipeline.
      if (cpu == 0 || d.BindFlags != 0) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  // GDI sharing needs the BGRA family and both bind flags together. A typeless BGRA texture passes
  // here, but GetDC later insists on the UNORM format.
  if ((d.MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) != 0 &&
      (FormatFamily(d.Format) != DXGI_FORMAT_B8G8R8A8_TYPELESS ||
       (d.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
           (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))) {
    return E_INVALIDARG;
  }
  // The capture model can stand for a driver that allows NV12 as a render target but not as a
  // shader resource.
  if (d.Format == DXGI_FORMAT_NV12 && (d.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0 && CaptureNv12RenderTargetOnly()) {
    return E_INVALIDARG;
  }
  return S_OK;
}

// Adds no reference: a new object already starts with one, and that one passes to the caller.
// Callers name the interface as T so that the concrete pointer converts to the right base.
template <typename T>
HRESULT Hand(T* object, T** out) {
  *out = object;
  return S_OK;
}

}  // namespace

// The count word starts as one reference and no bindings, and that first reference is matched by
// this one on the device.
ChildLife::ChildLife(Device* device) : device_(device) { device_->AddRef(); }

// References sit in the upper 32 bits and bindings in the lower 32, so one reference with two
// bindings reads 0x100000002. The returned value is the reference half alone.
ULONG ChildLife::AddReference() {
  const std::uint64_t before = counts_.fetch_add(kReference);
  // An object only the pipeline held (its view's texture) takes its device again.
  if ((before >> 32) == 0) device_->AddRef();
  return static_cast<ULONG>((before >> 32) + 1);
}

// With one reference and one binding, the subtraction leaves 1: no references, so the device is
// let go, but the object lives on until Unbind. With no binding it leaves 0 and the object is
// deleted as well.
ULONG ChildLife::ReleaseReference() {
  const std::uint64_t after = counts_.fetch_sub(kReference) - kReference;
  const auto references = static_cast<ULONG>(after >> 32);
  if (references == 0) {
    // Read before the delete, since the member is gone afterwards. The device's Release comes last
    // because it can destroy the device, whose context then unbinds and may free this very object;
    // nothing after it may touch a member.
    Device* device = device_;
    if (after == 0) delete this;
    device->Release();
  }
  return references;
}

void ChildLife::Bind() { counts_.fetch_add(1); }

void ChildLife::Unbind() {
  // The old value is 1 only when there are no references and this was the last binding. The device
  // is not released here, because ReleaseReference already did so when the references ran out.
  if (counts_.fetch_sub(1) == 1) delete this;
}

// Does no checking of its own; Create and CreateTextureOverMemory validate the description before
// they get here.
Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc, ExternalTextureMemory memory)
    : ChildLife(device), desc_(desc), memory_(std::move(memory)) {}

Texture2D::~Texture2D() {
  // A DC still open is deleted while the pixels under it exist, as memory_ is destroyed only after
  // this body.
  if (dc_ != nullptr) DeleteDC(dc_);
}

HRESULT Texture2D::Create(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) {
  if (HRESULT hr = CheckTextureDesc(desc); FAILED(hr)) return hr;
  // Immutable contents cannot be supplied later, so they must come with the creation.
  if (desc.Usage == D3D11_USAGE_IMMUTABLE && initial == nullptr) return E_INVALIDARG;
  ExternalTextureMemory memory;
  // A 30-pixel BGRA row takes 120 bytes and is padded to (120 + 63) / 64 * 64 = 128.
  memory.rowPitch = AlignedPitch(desc.Width, FormatBytesPerPixel(desc.Format));
  // For 1920x1080 NV12 the pitch is 1920 and there are 1620 rows, which makes 3110400 bytes.
  const std::size_t size = memory.rowPitch * RowsOf(desc);
  // The trailing parentheses zero the block, so a texture created without data reads as zeros. The
  // nothrow form turns a failed allocation into the null tested below.
  std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]());
  if (!block) return E_OUTOFMEMORY;
  memory.data = block.get();
  // The owner keeps the block alive for as long as the texture has it; data is just a raw pointer
  // into it.
  memory.owner = block;
  if (initial != nullptr) {
    if (initial->pSysMem == nullptr) return E_INVALIDARG;
    // Rows are copied one at a time because the caller's pitch and the aligned pitch can differ.
    // Only the pixel bytes move, so padding stays zero. For NV12 the loop runs on into the chroma
    // rows, which must follow the luma rows in the source at the same pitch.
    const std::size_t rowBytes = desc.Width * FormatBytesPerPixel(desc.Format);
    const auto* source = static_cast<const std::uint8_t*>(initial->pSysMem);
    for (std::size_t row = 0; row < RowsOf(desc); ++row) {
      std::memcpy(memory.data + row * memory.rowPitch, source + row * initial->SysMemPitch, rowBytes);
    }
  }
  return Hand<ID3D11Texture2D>(new Texture2D(device, desc, std::move(memory)), texture);
}

HRESULT Texture2D::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(riid, ID3D11DeviceChild::kIid) || IsEqualGUID(riid, ID3D11Resource::kIid) ||
      IsEqualGUID(riid, ID3D11Texture2D::kIid)) {
    *out = static_cast<ID3D11Texture2D*>(this);
  } else if (IsEqualGUID(riid, IDXGISurface1::kIid) || IsEqualGUID(riid, IDXGISurface::kIid)) {
    *out = static_cast<IDXGISurface1*>(this);
  } else if (IsEqualGUID(riid, IDXGIResource::kIid) || IsEqualGUID(riid, IDXGIDeviceSubObject::kIid) ||
             IsEqualGUID(riid, IDXGIObject::kIid)) {
    *out = static_cast<IDXGIResource*>(this);
  } else {
    // Returns directly, skipping the AddRef below, so a reference for these interfaces is
    // QuerySharedTexture's business.
    return QuerySharedTexture(this, riid, out);
  }
  AddRef();
  return S_OK;
}

void Texture2D::GetDevice(ID3D11Device** device) {
  *device = owner();
  owner()->AddRef();
}

HRESULT Texture2D::GetDevice(REFIID riid, void** device) { return owner()->QueryInterface(riid, device); }

// The device serves as the texture's DXGI parent, so this gives the same answer as the GetDevice
// overload above.
HRESULT Texture2D::GetParent(REFIID riid, void** parent) { return owner()->QueryInterface(riid, parent); }

// A borrowed description of the pixels, valid while the texture lives. For NV12 the size is that
// of the luma plane, and the chroma plane is reached from the same pointer.
TextureBytes Texture2D::bytes() const {
  return TextureBytes{memory_.data, memory_.rowPitch, desc_.Width, desc_.Height, desc_.Format};
}

std::size_t Texture2D::SizeBytes() const { return static_cast<std::size_t>(memory_.rowPitch) * RowsOf(desc_); }

// One DC at a time: a second call fails until ReleaseDC. The DC is built over the texture's own
// memory, so there is nothing to copy in or out.
HRESULT Texture2D::GetDC(BOOL, HDC* hdc) {
  if (hdc == nullptr) return E_INVALIDARG;
  *hdc = nullptr;
  if (dc_ != nullptr || (desc_.MiscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE) == 0 ||
      desc_.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
    return DXGI_ERROR_INVALID_CALL;
  }
  // Asked before the DC is made, so a fault leaves dc_ null and the call can be tried again.
  if (HRESULT hr = CaptureFault("GetDC"); FAILED(hr)) return hr;
  dc_ = CreateDcOverPixels(DcPixels{memory_.data, static_cast<int>(desc_.Width), static_cast<int>(desc_.Height),
                                    static_cast<int>(memory_.rowPitch)});
  *hdc = dc_;
  return S_OK;
}

HRESULT Texture2D::ReleaseDC(RECT*) {
  if (dc_ == nullptr) return DXGI_ERROR_INVALID_CALL;
  // The field is cleared along with the delete so that the destructor does not delete the DC
  // twice. A fault reported below still leaves the texture without a DC.
  DeleteDC(std::exchange(dc_, nullptr));
  return CaptureFault("ReleaseDC");
}

ShaderResourceView::ShaderResourceView(Device* device, Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
    : Child(device), texture_(texture), desc_(desc) {
  // A binding and not a reference: the pixels outlive the caller's last Release of the texture,
  // while the view's own reference is what holds the device.
  texture_->Bind();
}

// May delete the texture, if the view was the last thing holding it.
ShaderResourceView::~ShaderResourceView() { texture_->Unbind(); }

HRESULT ShaderResourceView::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11View::kIid, ID3D11ShaderResourceView::kIid});
}

void ShaderResourceView::GetResource(ID3D11Resource** resource) {
  // The texture may have had no references left, just this view's binding; AddReference then takes
  // the device reference again.
  texture_->AddRef();
  *resource = texture_;
}

RenderTargetView::RenderTargetView(Device* device, Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc,
                                   Plane plane)
    : Child(device), texture_(texture), desc_(desc), plane_(plane) {
  // Held in the same way as in ShaderResourceView, with a binding that the destructor gives back.
  texture_->Bind();
}

RenderTargetView::~RenderTargetView() { texture_->Unbind(); }

HRESULT RenderTargetView::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11View::kIid, ID3D11RenderTargetView::kIid});
}

void RenderTargetView::GetResource(ID3D11Resource** resource) {
  texture_->AddRef();
  *resource = texture_;
}

HRESULT VertexShader::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11VertexShader::kIid});
}

HRESULT PixelShader::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11PixelShader::kIid});
}

HRESULT SamplerState::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11SamplerState::kIid});
}

HRESULT RasterizerState::QueryInterface(REFIID riid, void** out) {
  return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11RasterizerState::kIid});
}

// Returns a borrowed pointer: the query's reference is dropped before returning, so the caller's
// hold on the resource must cover its use.
Texture2D* AsTexture(ID3D11Resource* resource) {
  if (resource == nullptr) return nullptr;
  ID3D11Texture2D* texture = nullptr;
  if (FAILED(resource->QueryInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(&texture)))) return nullptr;
  texture->Release();
  // Every ID3D11Texture2D in this process is one of ours.
  return static_cast<Texture2D*>(texture);
}

Buffer* AsBuffer(ID3D11Resource* resource) {
  if (resource == nullptr) return nullptr;
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(resource->QueryInterface(ID3D11Buffer::kIid, reinterpret_cast<void**>(&buffer)))) return nullptr;
  buffer->Release();
  return static_cast<Buffer*>(buffer);
}

// Device creation calls, with the runtime's checks.

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                ID3D11Texture2D** texture) {
  if (texture != nullptr) *texture = nullptr;
  if (desc == nullptr || texture == nullptr) return E_INVALIDARG;
  // Here the fault is consulted before the description is validated, so it wins over a bad
  // description. The other creation calls below check their arguments first.
  if (HRESULT hr = CaptureFault("CreateTexture2D"); FAILED(hr)) return hr;
  // Keyed-mutex textures are built by the shared-texture code and do not pass through
  // Texture2D::Create here.
  if ((desc->MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0) {
    return CreateSharedTexture(this, *desc, initial, texture);
  }
  return Texture2D::Create(this, *desc, initial, texture);
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Buffer** buffer) {
  if (buffer != nullptr) *buffer = nullptr;
  if (desc == nullptr || buffer == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
  // Constant buffers come in 16-byte units: 32 bytes pass, 20 fail.
  if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 && desc->ByteWidth % 16 != 0) return E_INVALIDARG;
  if (desc->Usage == D3D11_USAGE_DEFAULT && desc->CPUAccessFlags != 0) return E_INVALIDARG;
  if (HRESULT hr = CaptureFault("CreateBuffer"); FAILED(hr)) return hr;
  auto* created = new Buffer(this, *desc);
  // The buffer's vector starts zeroed at ByteWidth bytes, so without initial data it reads as
  // zeros. With data, the source must hold at least ByteWidth bytes.
  if (initial != nullptr && initial->pSysMem != nullptr) std::memcpy(created->bytes.data(), initial->pSysMem, desc->ByteWidth);
  return Hand<ID3D11Buffer>(created, buffer);
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
  if (view != nullptr) *view = nullptr;
  Texture2D* texture = AsTexture(resource);
  if (texture == nullptr || view == nullptr || (texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0 ||
      texture->desc().Format == DXGI_FORMAT_NV12) {
    return E_INVALIDARG;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  // Without a description the view takes the texture's own format and its single level. For a
  // typeless texture that default is refused further down, so the caller has to name a format.
  if (desc == nullptr) {
    viewDesc.Format = texture->desc().Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D = {0, 1};
  } else {
    viewDesc = *desc;
    // A level count of -1 means all remaining levels, which is the same as 1 since textures here
    // have one level.
    if (viewDesc.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D || viewDesc.Texture2D.MostDetailedMip != 0 ||
        (viewDesc.Texture2D.MipLevels != 1 && viewDesc.Texture2D.MipLevels != static_cast<UINT>(-1)) ||
        FormatFamily(viewDesc.Format) != FormatFamily(texture->desc().Format)) {
      return E_INVALIDARG;
    }
  }
  if (IsTypeless(viewDesc.Format)) return E_INVALIDARG;
  if (HRESULT hr = CaptureFault("CreateShaderResourceView"); FAILED(hr)) return hr;
  return Hand<ID3D11ShaderResourceView>(new ShaderResourceView(this, texture, viewDesc), view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
  if (view != nullptr) *view = nullptr;
  Texture2D* texture = AsTexture(resource);
  if (texture == nullptr || view == nullptr || (texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
    return E_INVALIDARG;
  }
  D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
  // This default cannot serve an NV12 texture, whose views must name a plane's format, so a null
  // description fails for it below.
  viewDesc.Format = texture->desc().Format;
  viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  if (desc != nullptr) {
    if (desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0) return E_INVALIDARG;
    viewDesc = *desc;
  }
  Plane plane = Plane::kWhole;
  if (texture->desc().Format == DXGI_FORMAT_NV12) {
    // The two planes are the only render targets an NV12 texture offers.
    if (viewDesc.Format == DXGI_FORMAT_R8_UNORM) {
      plane = Plane::kLuma;
    } else if (viewDesc.Format == DXGI_FORMAT_R8G8_UNORM) {
      // The format alone selects the plane. Draw then halves the target's width and height, so a
      // 1920x1080 texture gives a 960x540 chroma target.
      plane = Plane::kChroma;
    } else {
      return E_INVALIDARG;
    }
  } else if (FormatFamily(viewDesc.Format) != FormatFamily(texture->desc().Format) || IsTypeless(viewDesc.Format)) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("CreateRenderTargetView"); FAILED(hr)) return hr;
  return Hand<ID3D11RenderTargetView>(new RenderTargetView(this, texture, viewDesc, plane), view);
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                   ID3D11VertexShader** shader) {
  if (shader != nullptr) *shader = nullptr;
  ShaderKernel kernel{};
  // The bytecode is decoded to a kernel identifier, which is all the shader object keeps. A pixel
  // kernel is refused here, as CreatePixelShader refuses the others.
  if (shader == nullptr || linkage != nullptr || !DecodeShaderBytecode(bytecode, size, kernel) || IsPixelKernel(kernel)) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("CreateVertexShader"); FAILED(hr)) return hr;
  return Hand<ID3D11VertexShader>(new VertexShader(this, kernel), shader);
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                  ID3D11PixelShader** shader) {
  if (shader != nullptr) *shader = nullptr;
  ShaderKernel kernel{};
  if (shader == nullptr || linkage != nullptr || !DecodeShaderBytecode(bytecode, size, kernel) || !IsPixelKernel(kernel)) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("CreatePixelShader"); FAILED(hr)) return hr;
  return Hand<ID3D11PixelShader>(new PixelShader(this, kernel), shader);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  if (state != nullptr) *state = nullptr;
  if (desc == nullptr || state == nullptr) return E_INVALIDARG;
  if (HRESULT hr = CaptureFault("CreateSamplerState"); FAILED(hr)) return hr;
  // The description is stored as given; of its fields Draw looks at Filter.
  return Hand<ID3D11SamplerState>(new SamplerState(this, *desc), state);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  if (state != nullptr) *state = nullptr;
  if (desc == nullptr || state == nullptr) return E_INVALIDARG;
  if (HRESULT hr = CaptureFault("CreateRasterizerState"); FAILED(hr)) return hr;
  return Hand<ID3D11RasterizerState>(new RasterizerState(this, *desc), state);
}

}  // namespace brindle::platform::d3d11

// Wraps pixels that already exist. Ownership moves in with the memory argument, so the texture
// keeps the block alive, and on failure the argument's share is dropped on return.
HRESULT brindle::platform::CreateTextureOverMemory(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc,
                                                   ExternalTextureMemory memory, ID3D11Texture2D** texture) {
  if (texture == nullptr) return E_INVALIDARG;
  *texture = nullptr;
  d3d11::Device* owner = d3d11::AsDevice(device);
  if (owner == nullptr || memory.data == nullptr) return E_INVALIDARG;
  if (HRESULT hr = d3d11::CheckTextureDesc(desc); FAILED(hr)) return hr;
  // The pitch need not be 64-byte aligned, only wide enough for a row. The block's length is not
  // known here: the caller must supply pitch times rows, including the extra half height for NV12.
  if (memory.rowPitch < desc.Width * FormatBytesPerPixel(desc.Format)) return E_INVALIDARG;
  *texture = new d3d11::Texture2D(owner, desc, std::move(memory));
  return S_OK;
}
