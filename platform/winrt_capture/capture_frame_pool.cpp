// The free-threaded frame pool, its capture session and frames: one thread per started session
// reads the monitor's rectangle of the default desktop's X display after every change, with the
// pointer drawn in while cursor capture is on.
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/dxgi/frame_formatter.h"
#include "platform/dxgi/x_desktop_source.h"
#include "platform/user32/cursor_image.h"
#include "platform/user32/desktop_model.h"
#include "platform/user32/display_topology.h"
#include "platform/winrt_capture/capture_objects.h"

namespace brindle::platform {
namespace {

using Microsoft::WRL::ComPtr;

// How long the capture thread waits for a change before it looks at its stop flag again.
constexpr std::uint32_t kWaitSliceMs = 50;

// One reference count for an object that offers several interfaces.
class RefCounted {
 public:
  virtual ~RefCounted() = default;
  ULONG AddRefCount() { return ++references_; }
  ULONG ReleaseCount() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class Surface final : public IDirect3DSurface, public IDirect3DDxgiInterfaceAccess, RefCounted {
 public:
  explicit Surface(ComPtr<ID3D11Texture2D> texture) : texture_(std::move(texture)) {}
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IDirect3DSurface::kIid)) {
      *out = static_cast<IDirect3DSurface*>(this);
    } else if (IsEqualGUID(riid, IDirect3DDxgiInterfaceAccess::kIid)) {
      *out = static_cast<IDirect3DDxgiInterfaceAccess*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT GetInterface(REFIID iid, void** p) override { return texture_->QueryInterface(iid, p); }

 private:
  ComPtr<ID3D11Texture2D> texture_;
};

class Frame final : public IDirect3D11CaptureFrame, public IClosable, RefCounted {
 public:
  Frame(ComPtr<ID3D11Texture2D> texture, SizeInt32 content) : texture_(std::move(texture)), content_(content) {}
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IDirect3D11CaptureFrame::kIid)) {
      *out = static_cast<IDirect3D11CaptureFrame*>(this);
    } else if (IsEqualGUID(riid, IClosable::kIid)) {
      *out = static_cast<IClosable*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT get_Surface(IDirect3DSurface** value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    std::lock_guard guard(mutex_);
    if (!texture_) return RO_E_CLOSED;
    *value = new Surface(texture_);
    return S_OK;
  }
  HRESULT get_ContentSize(SizeInt32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = content_;
    return S_OK;
  }
  // The frame's buffer goes back to the pool.
  HRESULT Close() override {
    std::lock_guard guard(mutex_);
    texture_.Reset();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  ComPtr<ID3D11Texture2D> texture_;
  const SizeInt32 content_;
};

// What the pool, its session and the capture thread share.
class CaptureState {
 public:
  CaptureState(ComPtr<ID3D11Device> device, DXGI_FORMAT format, int buffers)
      : device_(std::move(device)), format_(format), buffers_(buffers) {}
  ~CaptureState() { Stop(); }

  void SetSender(IDirect3D11CaptureFramePool* pool) { sender_ = pool; }

  HRESULT TakeFrame(IDirect3D11CaptureFrame** result) {
    std::lock_guard guard(mutex_);
    if (closed_) return RO_E_CLOSED;
    if (frames_.empty()) return S_OK;
    *result = frames_.front().Get();
    (*result)->AddRef();
    frames_.pop_front();
    return S_OK;
  }
  EventRegistrationToken AddHandler(IFrameArrivedHandler* handler) {
    std::lock_guard guard(mutex_);
    const EventRegistrationToken token{++lastToken_};
    handlers_[token.value] = handler;
    return token;
  }
  bool RemoveHandler(EventRegistrationToken token) {
    std::lock_guard guard(mutex_);
    return handlers_.erase(token.value) != 0;
  }
  bool TakeSession() {
    std::lock_guard guard(mutex_);
    return !std::exchange(hasSession_, true);
  }
  // A changed setting brings a new frame with or without the pointer.
  void SetCursor(bool on) {
    if (cursor_.exchange(on) != on) redraw_ = true;
  }
  bool cursor() const { return cursor_; }

  HRESULT Start(const CaptureItemState& item) {
    std::lock_guard guard(mutex_);
    if (closed_) return E_ILLEGAL_METHOD_CALL;
    if (thread_.joinable()) return S_OK;
    thread_ = std::thread([this, item] { Run(item); });
    return S_OK;
  }
  // Ends the capture thread; Close also ends the pool's frames and handlers.
  void Stop() {
    stop_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }
  void Close() {
    Stop();
    std::lock_guard guard(mutex_);
    closed_ = true;
    frames_.clear();
    handlers_.clear();
  }

 private:
  // The monitor's rectangle now, by its name (a mode change moves or resizes it).
  static bool CurrentRect(const std::u16string& name, RECT& rect) {
    const DisplayTopology topology = CurrentDisplayTopology();
    for (const TopologyAdapter& adapter : topology.adapters) {
      for (const TopologyOutput& output : adapter.outputs) {
        if (output.name == name && output.attached) {
          rect = output.rect;
          return true;
        }
      }
    }
    return false;
  }

  static bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

  void Run(CaptureItemState item) {
    const std::string display = DesktopDisplayName(u"Default");
    std::unique_ptr<XDesktopSource> source;
    RECT rect = item.rect;
    while (!stop_) {
      if (!source) {
        if (!CurrentRect(item.monitorName, rect) || !(source = XDesktopSource::Open(display, rect))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
          continue;
        }
        // A change between reading the rectangle and opening the source is not reported to it.
        if (RECT now{}; !CurrentRect(item.monitorName, now) || !SameRect(now, rect)) {
          source.reset();
          continue;
        }
        redraw_ = false;
        GrabAndDeliver(*source, display, rect);  // The first frame at once.
      }
      const DesktopWait seen = redraw_ ? DesktopWait::kChanged : source->Wait(kWaitSliceMs);
      if (seen == DesktopWait::kLost) {
        source.reset();  // Opened again at the monitor's new rectangle.
      } else if (seen == DesktopWait::kChanged && FrameDue(*source)) {
        GrabAndDeliver(*source, display, rect);
      }
    }
  }

  // A change is a new frame when the picture was drawn to, when the pointer that frames show
  // moved or changed its image, or when the cursor setting changed. A pointer that frames do not
  // show brings none.
  bool FrameDue(XDesktopSource& source) {
    const bool pointerMoved = source.Pointer().moved;
    const bool redraw = redraw_.exchange(false);
    return source.Damaged() || redraw || (pointerMoved && cursor_);
  }

  void GrabAndDeliver(XDesktopSource& source, const std::string& display, const RECT& rect) {
    if (!source.Grab()) return;
    source.Pointer();  // The pointer as it is now is in this frame.
    if (cursor_) DrawPointer(source, display, rect);
    Deliver(source, rect);
  }

  // The X server keeps its pointer out of the grab: it is drawn into the grabbed pixels here, which
  // the next grab overwrites, so both 8-bit and HDR frames carry it.
  static void DrawPointer(const XDesktopSource& source, const std::string& display, const RECT& rect) {
    CursorImage image;
    if (!ReadCursorImage(display, image)) return;
    BlendCursorImage(image, image.position.x - rect.left - image.hotX, image.position.y - rect.top - image.hotY,
                     source.pixels(), rect.right - rect.left, rect.bottom - rect.top, source.rowPitch());
  }

  // A buffer for the next frame: a texture of the pool that no frame or surface holds any more, as
  // Windows reuses the pool's buffers; a new one when all are held. A texture per frame would
  // cost an allocation and its page faults for every frame.
  ComPtr<ID3D11Texture2D> FreeBuffer(const D3D11_TEXTURE2D_DESC& desc) {
    const auto fits = [&](const ComPtr<ID3D11Texture2D>& texture) {
      D3D11_TEXTURE2D_DESC held{};
      texture->GetDesc(&held);
      return held.Width == desc.Width && held.Height == desc.Height;
    };
    std::erase_if(buffersMade_, [&](const ComPtr<ID3D11Texture2D>& texture) { return !fits(texture); });
    for (const ComPtr<ID3D11Texture2D>& texture : buffersMade_) {
      texture->AddRef();
      if (texture->Release() == 1) return texture;  // only this list holds it
    }
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()))) return nullptr;
    // The frames the pool keeps, the one its consumer is reading and the one being written; more
    // are used once and let go.
    if (static_cast<int>(buffersMade_.size()) < buffers_ + 2) buffersMade_.push_back(texture);
    return texture;
  }

  void Deliver(const XDesktopSource& source, const RECT& rect) {
    const UINT width = static_cast<UINT>(rect.right - rect.left), height = static_cast<UINT>(rect.bottom - rect.top);
    D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, format_, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    ComPtr<ID3D11Texture2D> texture = FreeBuffer(desc);
    TextureBytes bytes;
    if (!texture || !TextureBytesOf(texture.Get(), bytes)) return;
    if (format_ == DXGI_FORMAT_B8G8R8A8_UNORM) {
      for (UINT y = 0; y < height; ++y) {
        const auto* from =
            reinterpret_cast<const std::uint32_t*>(source.pixels() + static_cast<std::size_t>(y) * source.rowPitch());
        auto* to = reinterpret_cast<std::uint32_t*>(bytes.data + static_cast<std::size_t>(y) * bytes.rowPitch);
        for (UINT x = 0; x < width; ++x) to[x] = from[x] | 0xff000000u;  // X leaves the fourth byte undefined.
      }
    } else {
      if (!formatter_) formatter_ = std::make_unique<FrameFormatter>(format_, 1.0, DXGI_MODE_ROTATION_IDENTITY);
      formatter_->Fill(source.pixels(), source.rowPitch(), width, height, bytes);
    }
    ComPtr<IDirect3D11CaptureFrame> frame(
        new Frame(texture, SizeInt32{static_cast<INT32>(width), static_cast<INT32>(height)}));
    frame->Release();  // The ComPtr holds the one reference.
    std::vector<ComPtr<IFrameArrivedHandler>> handlers;
    {
      std::lock_guard guard(mutex_);
      if (closed_) return;
      frames_.push_back(frame);
      // The pool has this many buffers: the oldest frame not yet taken gives its buffer up.
      while (static_cast<int>(frames_.size()) > buffers_) frames_.pop_front();
      for (auto& [token, handler] : handlers_) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler->Invoke(sender_, nullptr);
  }

  const ComPtr<ID3D11Device> device_;
  const DXGI_FORMAT format_;
  const int buffers_;
  IDirect3D11CaptureFramePool* sender_ = nullptr;
  std::unique_ptr<FrameFormatter> formatter_;  // Capture thread only.
  std::vector<ComPtr<ID3D11Texture2D>> buffersMade_;  // Capture thread only.
  std::mutex mutex_;
  std::deque<ComPtr<IDirect3D11CaptureFrame>> frames_;
  std::map<INT64, ComPtr<IFrameArrivedHandler>> handlers_;
  INT64 lastToken_ = 0;
  bool closed_ = false;
  bool hasSession_ = false;
  std::atomic<bool> cursor_{true};
  std::atomic<bool> redraw_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Session final : public IGraphicsCaptureSession,
                      public IGraphicsCaptureSession2,
                      public IGraphicsCaptureSession3,
                      public IClosable,
                      RefCounted {
 public:
  Session(std::shared_ptr<CaptureState> state, CaptureItemState item) : state_(std::move(state)), item_(item) {}
  ~Session() override { state_->Stop(); }
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IGraphicsCaptureSession::kIid)) {
      *out = static_cast<IGraphicsCaptureSession*>(this);
    } else if (IsEqualGUID(riid, IGraphicsCaptureSession2::kIid)) {
      *out = static_cast<IGraphicsCaptureSession2*>(this);
    } else if (IsEqualGUID(riid, IGraphicsCaptureSession3::kIid) && CaptureBorderInterfaceOffered()) {
      *out = static_cast<IGraphicsCaptureSession3*>(this);
    } else if (IsEqualGUID(riid, IClosable::kIid)) {
      *out = static_cast<IClosable*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT StartCapture() override { return closed_ ? E_ILLEGAL_METHOD_CALL : state_->Start(item_); }
  HRESULT get_IsCursorCaptureEnabled(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = state_->cursor() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT put_IsCursorCaptureEnabled(BOOL value) override {
    state_->SetCursor(value != FALSE);
    return S_OK;
  }
  HRESULT get_IsBorderRequired(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = borderRequired_ ? TRUE : FALSE;
    return S_OK;
  }
  // No border is ever drawn here; the setting is kept for the getter.
  HRESULT put_IsBorderRequired(BOOL value) override {
    borderRequired_ = value != FALSE;
    return S_OK;
  }
  HRESULT Close() override {
    closed_ = true;
    state_->Stop();
    return S_OK;
  }

 private:
  const std::shared_ptr<CaptureState> state_;
  const CaptureItemState item_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> borderRequired_{true};
};

class FramePool final : public IDirect3D11CaptureFramePool, public IClosable, RefCounted {
 public:
  explicit FramePool(std::shared_ptr<CaptureState> state) : state_(std::move(state)) { state_->SetSender(this); }
  ~FramePool() override { state_->Close(); }
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IInspectable::kIid) ||
        IsEqualGUID(riid, IDirect3D11CaptureFramePool::kIid)) {
      *out = static_cast<IDirect3D11CaptureFramePool*>(this);
    } else if (IsEqualGUID(riid, IClosable::kIid)) {
      *out = static_cast<IClosable*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT TryGetNextFrame(IDirect3D11CaptureFrame** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return state_->TakeFrame(result);
  }
  HRESULT add_FrameArrived(IFrameArrivedHandler* handler, EventRegistrationToken* token) override {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    *token = state_->AddHandler(handler);
    return S_OK;
  }
  HRESULT remove_FrameArrived(EventRegistrationToken token) override {
    state_->RemoveHandler(token);
    return S_OK;
  }
  HRESULT CreateCaptureSession(IGraphicsCaptureItem* item, IGraphicsCaptureSession** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    CaptureItemState itemState;
    if (!CaptureItemStateOf(item, itemState)) return E_INVALIDARG;
    if (!state_->TakeSession()) return E_ILLEGAL_METHOD_CALL;
    *result = new Session(state_, itemState);
    return S_OK;
  }
  HRESULT Close() override {
    state_->Close();
    return S_OK;
  }

 private:
  const std::shared_ptr<CaptureState> state_;
};

class FramePoolStatics final : public IDirect3D11CaptureFramePoolStatics2, RefCounted {
 public:
  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override { return ReleaseCount(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IInspectable::kIid) &&
        !IsEqualGUID(riid, IDirect3D11CaptureFramePoolStatics2::kIid)) {
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IDirect3D11CaptureFramePoolStatics2*>(this);
    return S_OK;
  }
  HRESULT CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat pixelFormat, INT32 numberOfBuffers,
                             SizeInt32 size, IDirect3D11CaptureFramePool** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    ComPtr<ID3D11Device> d3d = DeviceOf(device);
    const bool knownFormat = pixelFormat == DirectXPixelFormat_B8G8R8A8UIntNormalized ||
                             pixelFormat == DirectXPixelFormat_R16G16B16A16Float;
    if (!d3d || !knownFormat || numberOfBuffers < 1 || numberOfBuffers > 16 || size.Width <= 0 || size.Height <= 0) {
      return E_INVALIDARG;
    }
    const DXGI_FORMAT format = pixelFormat == DirectXPixelFormat_R16G16B16A16Float ? DXGI_FORMAT_R16G16B16A16_FLOAT
                                                                                    : DXGI_FORMAT_B8G8R8A8_UNORM;
    *result = new FramePool(std::make_shared<CaptureState>(std::move(d3d), format, numberOfBuffers));
    return S_OK;
  }
};

}  // namespace

IInspectable* NewFramePoolStatics() { return new FramePoolStatics; }

}  // namespace brindle::platform
