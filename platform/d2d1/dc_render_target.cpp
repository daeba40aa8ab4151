// The DC render target: draws into the 32-bit bitmap selected into a memory DC.
#include "platform/d2d1/render_target_base.h"
#include "platform/gdi32/gdi_objects.h"

namespace brindle::platform {
namespace {

// Draws straight into the selected bitmap's memory through surface_, so EndDraw has no pixels to
// copy back.
class DcRenderTarget final : public RenderTargetBase<ID2D1DCRenderTarget> {
 public:
  using RenderTargetBase::RenderTargetBase;

  HRESULT BindDC(HDC hdc, const RECT* rect) override {
    if (hdc == nullptr || rect == nullptr) return E_INVALIDARG;
    // A new surface may not replace the one that a frame is being drawn on.
    if (canvas_.drawing()) return D2DERR_WRONG_STATE;
    DcPixels pixels;
    if (!SelectedBitmapPixels(hdc, pixels)) return E_INVALIDARG;
    NoteDcDrawn(hdc);
    // Cuts the rectangle to the bitmap: on one 40 pixels wide, -10 to 50 becomes 0 to 40. Nothing
    // left over is an error.
    const LONG left = std::max<LONG>(0, rect->left);
    const LONG top = std::max<LONG>(0, rect->top);
    const LONG right = std::min<LONG>(pixels.width, rect->right);
    const LONG bottom = std::min<LONG>(pixels.height, rect->bottom);
    if (right <= left || bottom <= top) return E_INVALIDARG;
    // Four bytes per pixel: left 3, top 2 and a stride of 400 start at byte 812. The surface keeps
    // the whole bitmap's stride so its rows stay aligned.
    unsigned char* origin = pixels.bits + static_cast<std::size_t>(top) * pixels.stride + left * 4;
    CairoSurface surface(cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, right - left, bottom - top,
                                                             pixels.stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return E_OUTOFMEMORY;
    surface_ = std::move(surface);
    canvas_.SetSurface(surface_.get(), true);
    return S_OK;
  }

  HRESULT EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) override {
    if (tag1 != nullptr) *tag1 = 0;
    if (tag2 != nullptr) *tag2 = 0;
    const HRESULT drawn = canvas_.EndDraw();
    // Asked after the canvas has ended its frame, so a forced failure does not leave drawing open.
    if (TakeEndDrawFailure()) return D2DERR_RECREATE_TARGET;
    return drawn;
  }

 private:
  CairoSurface surface_;
};

}  // namespace

ID2D1DCRenderTarget* NewDcRenderTarget(ID2D1Factory* factory) { return new DcRenderTarget(factory); }

}  // namespace brindle::platform
