#include "capture/wgc/wgc_capture.h"

#include <atomic>

#include "capture/hresult_error.h"
#include "platform/dxgi/dxgi_surface.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// The FrameArrived delegate: it only sets the capture's event (which it does not own), so it may
// run on any thread the capture calls it from.
class FrameArrivedHandler final : public IFrameArrivedHandler, public IAgileObject {
 public:
  explicit FrameArrivedHandler(HANDLE event) : event_(event) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IFrameArrivedHandler::kIid)) {
      *out = static_cast<IFrameArrivedHandler*>(this);
    } else if (IsEqualGUID(riid, IAgileObject::kIid)) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Invoke(IDirect3D11CaptureFramePool*, IInspectable*) override {
    SetEvent(event_);
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
  const HANDLE event_;
};

// An HSTRING owned for one scope.
class ClassName {
 public:
  ~ClassName() { WindowsDeleteString(text_); }
  HRESULT Create(const char16_t* name) {
    return WindowsCreateString(name, static_cast<UINT32>(std::char_traits<char16_t>::length(name)), &text_);
  }
  HSTRING get() const { return text_; }

 private:
  HSTRING text_ = nullptr;
};

// CheckHresult, with E_FAIL for a call that succeeded but gave nothing.
bool CheckResult(HRESULT hr, const void* result, const char* step, std::string* error) {
  if (SUCCEEDED(hr) && result == nullptr) hr = E_FAIL;
  return CheckHresult(hr, step, error);
}

void Closed(IInspectable* object) {
  ComPtr<IInspectable> holder(object);
  ComPtr<IClosable> closable;
  if (SUCCEEDED(holder.As(&closable))) closable->Close();
}

}  // namespace

std::unique_ptr<WgcCaptureSession> WgcCaptureSession::Create(HMONITOR monitor, ID3D11Device* device, HWND window,
                                                             bool cursor, bool requireBorderless, std::string* error,
                                                             bool* unsupported, bool hdr) {
  auto capture = std::make_unique<WgcCaptureSession>();
  if (!CreateWgcCapture(*capture, monitor, device, window, cursor, requireBorderless, error, unsupported, hdr)) {
    return nullptr;
  }
  return capture;
}

void WgcCaptureSession::SetCursorCapture(bool on) {
  if (on == cursorEnabled) return;
  cursorEnabled = on;
  ComPtr<IGraphicsCaptureSession2> cursorControl;
  if (session && SUCCEEDED(session.As(&cursorControl))) cursorControl->put_IsCursorCaptureEnabled(on ? TRUE : FALSE);
}

void WgcCaptureSession::Close() {
  if (framePool && registered) framePool->remove_FrameArrived(token);
  registered = false;
  if (session) Closed(session.Get());
  session.Reset();
  if (framePool) Closed(framePool.Get());
  framePool.Reset();
  if (frameEvent != nullptr) CloseHandle(frameEvent);
  frameEvent = nullptr;
}

bool CreateWgcCapture(WgcCaptureSession& capture, HMONITOR monitor, ID3D11Device* device, HWND window, bool cursor,
                      bool requireBorderless, std::string* error, bool* unsupported, bool hdr) {
  if (unsupported != nullptr) *unsupported = false;
  capture.cursorEnabled = cursor;
  const auto fail = [&](HRESULT hr, const void* result, const char* step) {
    if (hr == REGDB_E_CLASSNOTREG && unsupported != nullptr) *unsupported = true;
    CheckResult(hr, result, step, error);
    capture.Close();
    return false;
  };
  const auto failPlain = [&](const char* text) {
    if (error != nullptr) *error = text;
    capture.Close();
    return false;
  };

  ClassName itemClass;
  HRESULT hr = itemClass.Create(u"Windows.Graphics.Capture.GraphicsCaptureItem");
  if (FAILED(hr)) return fail(hr, nullptr, "WGC item class string");
  ComPtr<IGraphicsCaptureItemInterop> interop;
  hr = RoGetActivationFactory(itemClass.get(), IGraphicsCaptureItemInterop::kIid,
                              reinterpret_cast<void**>(interop.GetAddressOf()));
  if (FAILED(hr) || !interop) return fail(hr, interop.Get(), "WGC activation factory");

  ComPtr<IGraphicsCaptureItem> item;
  hr = window != nullptr ? interop->CreateForWindow(window, IGraphicsCaptureItem::kIid,
                                                     reinterpret_cast<void**>(item.GetAddressOf()))
                         : interop->CreateForMonitor(monitor, IGraphicsCaptureItem::kIid,
                                                     reinterpret_cast<void**>(item.GetAddressOf()));
  if (FAILED(hr) || !item) return fail(hr, item.Get(), "WGC create capture item");

  ComPtr<IDXGIDevice> dxgiDevice;
  hr = device != nullptr ? device->QueryInterface(IDXGIDevice::kIid, reinterpret_cast<void**>(dxgiDevice.GetAddressOf()))
                         : E_POINTER;
  if (FAILED(hr) || !dxgiDevice) return fail(hr, dxgiDevice.Get(), "WGC QueryInterface IDXGIDevice");
  ComPtr<IInspectable> inspectable;
  hr = CreateDirect3D11DeviceFromDXGIDevice(dxgiDevice.Get(), inspectable.GetAddressOf());
  if (FAILED(hr) || !inspectable) return fail(hr, inspectable.Get(), "WGC CreateDirect3D11DeviceFromDXGIDevice");
  ComPtr<IDirect3DDevice> direct3d;
  hr = inspectable.As(&direct3d);
  if (FAILED(hr) || !direct3d) return fail(hr, direct3d.Get(), "WGC IDirect3DDevice");
  SizeInt32 size{};
  hr = item->get_Size(&size);
  if (FAILED(hr)) return fail(hr, &size, "WGC item size");

  ClassName poolClass;
  hr = poolClass.Create(u"Windows.Graphics.Capture.Direct3D11CaptureFramePool");
  if (FAILED(hr)) return fail(hr, nullptr, "WGC pool class string");
  ComPtr<IDirect3D11CaptureFramePoolStatics2> poolStatics;
  hr = RoGetActivationFactory(poolClass.get(), IDirect3D11CaptureFramePoolStatics2::kIid,
                              reinterpret_cast<void**>(poolStatics.GetAddressOf()));
  if (FAILED(hr) || !poolStatics) return fail(hr, poolStatics.Get(), "WGC pool factory");
  const DirectXPixelFormat format =
      hdr ? DirectXPixelFormat_R16G16B16A16Float : DirectXPixelFormat_B8G8R8A8UIntNormalized;
  hr = poolStatics->CreateFreeThreaded(direct3d.Get(), format, 2, size, capture.framePool.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !capture.framePool) return fail(hr, capture.framePool.Get(), "WGC CreateFreeThreaded");
  hr = capture.framePool->CreateCaptureSession(item.Get(), capture.session.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !capture.session) return fail(hr, capture.session.Get(), "WGC CreateCaptureSession");

  ComPtr<IGraphicsCaptureSession2> cursorControl;
  ComPtr<IGraphicsCaptureSession3> borderControl;
  const bool hasCursorControl = SUCCEEDED(capture.session.As(&cursorControl)) && cursorControl;
  const bool hasBorderControl = SUCCEEDED(capture.session.As(&borderControl)) && borderControl;
  if (requireBorderless && (!hasCursorControl || !hasBorderControl)) {
    if (unsupported != nullptr) *unsupported = true;
    return failPlain("WGC borderless cursor control unavailable");
  }
  if (hasCursorControl) {
    hr = cursorControl->put_IsCursorCaptureEnabled(cursor ? TRUE : FALSE);
    if (FAILED(hr)) return fail(hr, &hr, "WGC IsCursorCaptureEnabled");
  }
  if (hasBorderControl) {
    hr = borderControl->put_IsBorderRequired(FALSE);
    if (FAILED(hr)) return fail(hr, &hr, "WGC IsBorderRequired");
  }

  capture.frameEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (capture.frameEvent == nullptr) return failPlain("WGC CreateEventW failed");
  auto* handler = new FrameArrivedHandler(capture.frameEvent);
  hr = capture.framePool->add_FrameArrived(handler, &capture.token);
  handler->Release();  // The pool holds it while registered.
  if (FAILED(hr)) return fail(hr, &hr, "WGC add_FrameArrived");
  capture.registered = true;
  hr = capture.session->StartCapture();
  if (FAILED(hr)) return fail(hr, &hr, "WGC StartCapture");
  return true;
}

bool WgcTryGetNextFrame(
    WgcCaptureSession& capture, bool* failed, std::string* error,
    const std::function<void(ID3D11Texture2D* texture, int contentWidth, int contentHeight)>& onFrame) {
  if (failed != nullptr) *failed = false;
  IDirect3D11CaptureFramePool* pool = capture.FramePool();
  const auto failWith = [&](HRESULT hr, const char* step) {
    if (failed != nullptr) *failed = true;
    CheckHresult(SUCCEEDED(hr) ? E_FAIL : hr, step, error);
    return false;
  };
  if (pool == nullptr) return failWith(E_POINTER, "WGC TryGetNextFrame");
  ComPtr<IDirect3D11CaptureFrame> frame;
  HRESULT hr = pool->TryGetNextFrame(frame.GetAddressOf());
  if (FAILED(hr)) return failWith(hr, "WGC TryGetNextFrame");
  if (!frame) return false;
  // Only the newest frame is used; the older ones give their buffers back unread.
  for (;;) {
    ComPtr<IDirect3D11CaptureFrame> newer;
    hr = pool->TryGetNextFrame(newer.GetAddressOf());
    if (FAILED(hr)) {
      Closed(frame.Get());
      return failWith(hr, "WGC TryGetNextFrame");
    }
    if (!newer) break;
    Closed(frame.Get());
    frame = newer;
  }
  const auto dropWith = [&](HRESULT hr, const char* step) {
    CheckHresult(SUCCEEDED(hr) ? E_FAIL : hr, step, error);
    Closed(frame.Get());
    return false;
  };
  ComPtr<IDirect3DSurface> surface;
  hr = frame->get_Surface(surface.GetAddressOf());
  if (FAILED(hr) || !surface) return dropWith(hr, "WGC frame surface");
  ComPtr<IDirect3DDxgiInterfaceAccess> access;
  hr = surface.As(&access);
  if (FAILED(hr) || !access) return dropWith(hr, "WGC surface DXGI access");
  ComPtr<ID3D11Texture2D> texture;
  hr = access->GetInterface(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf()));
  if (FAILED(hr) || !texture) return dropWith(hr, "WGC surface texture");
  SizeInt32 content{};
  hr = frame->get_ContentSize(&content);
  if (FAILED(hr)) return dropWith(hr, "WGC frame ContentSize");
  onFrame(texture.Get(), content.Width, content.Height);
  Closed(frame.Get());
  return true;
}

}  // namespace brindle
