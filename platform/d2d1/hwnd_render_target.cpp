// The HWND render target: a surface of the window's client size, put to the window at EndDraw.
#include <map>
#include <mutex>

#include "platform/d2d1/d2d1_test_hooks.h"
#include "platform/d2d1/hwnd_presenter.h"
#include "platform/d2d1/render_target_base.h"

namespace brindle::platform {
namespace {

// Live HWND targets by window, for the frame hook.
std::mutex targetsLock;
// Shared by targets of different windows, so call it with targetsLock held. The map stores raw
// surface pointers and owns none of them.
std::map<HWND, cairo_surface_t*>& LiveTargets() {
  static std::map<HWND, cairo_surface_t*> targets;
  return targets;
}

class HwndRenderTarget final : public RenderTargetBase<ID2D1HwndRenderTarget> {
 public:
  HwndRenderTarget(ID2D1Factory* factory, HWND window) : RenderTargetBase(factory), window_(window) {}
  // Track(nullptr) compares the entry with surface_, which is still alive here because members are
  // destroyed after the destructor body.
  ~HwndRenderTarget() override {
    Track(nullptr);
    ForgetWindowPresenter(window_);
  }

  // Used for the first surface and by Resize. The new surface is checked before surface_ changes,
  // so a failure leaves the old one in use.
  bool Allocate(D2D1_SIZE_U size) {
    // A zero client (a minimised window) still gets a one-pixel surface, as Direct2D allows.
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max<int>(1, size.width),
                                                    std::max<int>(1, size.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    surface_ = std::move(surface);
    canvas_.SetSurface(surface_.get(), true);
    Track(surface_.get());
    return true;
  }

  HRESULT EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) override {
    if (tag1 != nullptr) *tag1 = 0;
    if (tag2 != nullptr) *tag2 = 0;
    const HRESULT drawn = canvas_.EndDraw();
    // Nothing resets lost_: after one such failure each later EndDraw returns
    // D2DERR_RECREATE_TARGET and presents nothing, until the caller makes a new target.
    if (TakeEndDrawFailure()) lost_ = true;
    if (lost_) return D2DERR_RECREATE_TARGET;
    if (FAILED(drawn)) return drawn;
    PresentToWindow(window_, surface_.get());
    return S_OK;
  }

  HRESULT Resize(const D2D1_SIZE_U* pixelSize) override {
    if (pixelSize == nullptr) return E_INVALIDARG;
    // Between BeginDraw and EndDraw the canvas is drawing on surface_, so it must not be replaced
    // then.
    if (canvas_.drawing()) return D2DERR_WRONG_STATE;
    return Allocate(*pixelSize) ? S_OK : E_OUTOFMEMORY;
  }
  HWND GetHwnd() const override { return window_; }
  D2D1_WINDOW_STATE CheckWindowState() override { return D2D1_WINDOW_STATE_NONE; }

 private:
  void Track(cairo_surface_t* surface) {
    std::lock_guard<std::mutex> hold(targetsLock);
    if (surface != nullptr) {
      LiveTargets()[window_] = surface;
    } else if (auto it = LiveTargets().find(window_); it != LiveTargets().end() && it->second == surface_.get()) {
      LiveTargets().erase(it);
    }
  }

  HWND window_;
  CairoSurface surface_;
  bool lost_ = false;
};

}  // namespace

ID2D1HwndRenderTarget* NewHwndRenderTarget(ID2D1Factory* factory, HWND window, D2D1_SIZE_U size) {
  auto* target = new HwndRenderTarget(factory, window);
  if (!target->Allocate(size)) {
    target->Release();
    return nullptr;
  }
  return target;
}

// The lock is held during the PNG write, so a target being destroyed waits in Track until the file
// is done.
bool SaveHwndTargetFrame(HWND window, const std::string& pngPath) {
  std::lock_guard<std::mutex> hold(targetsLock);
  auto it = LiveTargets().find(window);
  return it != LiveTargets().end() && cairo_surface_write_to_png(it->second, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace brindle::platform
