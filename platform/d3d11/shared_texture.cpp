/*
 * Makes Direct3D 11 textures whose pixels live in a SharedTextureSegment, and opens such a texture
 * again by its name. CreateSharedTexture copies the bytes of a plain texture into a new segment,
 * while Device::OpenSharedResourceByName maps a published one; both end in TextureOverSegment,
 * which sets the texture's shared member. QuerySharedTexture needs that member before it gives out
 * a SharedResource or a KeyedMutex. CreateSharedHandle has to publish the segment before an open
 * by name can find it.
 */
#include "platform/d3d11/shared_texture.h"

#include <cstring>
#include <utility>

#include "platform/base/kernel_object.h"
#include "platform/combase/com_object.h"
#include "platform/d3d11/d3d11_device.h"
#include "platform/d3d11/shared_texture_segment.h"
#include "platform/wrl/client.h"

namespace brindle::platform::d3d11 {

namespace {

// The handle CreateSharedHandle gives: it holds the segment, and with it the name.
class SharedHandleObject final : public KernelObject {
 public:
  explicit SharedHandleObject(std::shared_ptr<SharedTextureSegment> segment)
      : KernelObject(ObjectType::kOther), segment_(std::move(segment)) {}

 private:
  std::shared_ptr<SharedTextureSegment> segment_;
};

// A face of a shared texture that answers for one interface and passes every other query, and
// the device queries, to the texture it holds.
template <typename Interface>
class TextureFace : public ComObject<Interface> {
 public:
  // The face keeps one reference on the texture for its own lifetime, so a caller may release the
  // texture and go on using the interface.
  explicit TextureFace(Texture2D* texture) : texture_(texture) { texture_->AddRef(); }
  ~TextureFace() { texture_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** out) override { return texture_->QueryInterface(riid, out); }
  HRESULT GetParent(REFIID riid, void** parent) override { return texture_->GetParent(riid, parent); }
  HRESULT GetDevice(REFIID riid, void** device) override { return texture_->GetDevice(riid, device); }

 protected:
  Texture2D* texture_;
};

class SharedResource final : public TextureFace<IDXGIResource1> {
 public:
  using TextureFace::TextureFace;
  HRESULT CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD access, LPCWSTR name, HANDLE* handle) override {
    if (handle == nullptr) return E_INVALIDARG;
    *handle = nullptr;
    if ((access & ~(DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE)) != 0) return E_INVALIDARG;
    const std::string shmName = SharedTextureShmName(name);
    if (shmName.empty()) return E_INVALIDARG;
    // The segment's mode (0600) is the owner-only descriptor that every caller here passes.
    if (!texture_->shared->Publish(shmName)) return DXGI_ERROR_NAME_ALREADY_EXISTS;
    *handle = InsertHandle(std::make_shared<SharedHandleObject>(texture_->shared));
    return S_OK;
  }
};

class KeyedMutex final : public TextureFace<IDXGIKeyedMutex> {
 public:
  using TextureFace::TextureFace;
  // The hold belongs to the texture's segment object and not to this face, so another face of the
  // same texture can release what this one acquired.
  HRESULT AcquireSync(UINT64 key, DWORD milliseconds) override { return texture_->shared->AcquireSync(key, milliseconds); }
  HRESULT ReleaseSync(UINT64 key) override { return texture_->shared->ReleaseSync(key); }
};

HRESULT TextureOverSegment(Device* device, std::shared_ptr<SharedTextureSegment> segment,
                           ID3D11Texture2D** texture) {
  ExternalTextureMemory memory;
  memory.data = segment->pixels();
  memory.rowPitch = segment->rowPitch();
  // This copy must come before the move into made->shared below. It ties the pixel memory to the
  // segment, which unmaps it when its last reference goes.
  memory.owner = segment;
  auto* made = new Texture2D(device, segment->desc(), std::move(memory));
  made->shared = std::move(segment);
  *texture = made;
  return S_OK;
}

}  // namespace

HRESULT CreateSharedTexture(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) {
  // A plain texture first: it runs the runtime's checks and lays out the initial data.
  Microsoft::WRL::ComPtr<ID3D11Texture2D> plain;
  if (HRESULT hr = Texture2D::Create(device, desc, initial, plain.GetAddressOf()); FAILED(hr)) return hr;
  const TextureBytes bytes = static_cast<Texture2D*>(plain.Get())->bytes();
  const std::size_t size = static_cast<Texture2D*>(plain.Get())->SizeBytes();
  // The row count comes from the byte size, so it takes in the chroma rows of NV12: 1536 bytes at
  // a pitch of 256 give 6 rows, 4 of luma and 2 of chroma. The size must be a whole number of
  // rows, or the copy below would be longer than the pixel area.
  std::shared_ptr<SharedTextureSegment> segment =
      SharedTextureSegment::Create(desc, bytes.rowPitch, size / bytes.rowPitch);
  if (!segment) return E_OUTOFMEMORY;
  // The source bytes belong to the plain texture, which therefore has to live until this copy is
  // done.
  std::memcpy(segment->pixels(), bytes.data, size);
  return TextureOverSegment(device, std::move(segment), texture);
}

HRESULT QuerySharedTexture(Texture2D* texture, REFIID riid, void** out) {
  if (!texture->shared) return E_NOINTERFACE;
  if (IsEqualGUID(riid, IDXGIResource1::kIid)) {
    *out = static_cast<IDXGIResource1*>(new SharedResource(texture));
    return S_OK;
  }
  if (IsEqualGUID(riid, IDXGIKeyedMutex::kIid)) {
    *out = static_cast<IDXGIKeyedMutex*>(new KeyedMutex(texture));
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT Device::OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid, void** resource) {
  if (resource == nullptr) return E_INVALIDARG;
  *resource = nullptr;
  if ((access & ~(DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE)) != 0) return E_INVALIDARG;
  if (!IsEqualGUID(riid, ID3D11Texture2D::kIid) && !IsEqualGUID(riid, ID3D11Resource::kIid)) return E_NOINTERFACE;
  // Each open makes a new holder with its own token, so two textures opened in one process exclude
  // each other just as textures in two processes do. A null name turns into an empty one, which
  // Open refuses.
  std::shared_ptr<SharedTextureSegment> segment = SharedTextureSegment::Open(SharedTextureShmName(name));
  if (!segment) return E_INVALIDARG;
  ID3D11Texture2D* texture = nullptr;
  if (HRESULT hr = TextureOverSegment(this, std::move(segment), &texture); FAILED(hr)) return hr;
  *resource = texture;
  return S_OK;
}

}  // namespace brindle::platform::d3d11
