// The ID2D1RenderTarget members every target of the stand-in shares: resource creation and the
// drawing calls, over one CairoCanvas. A target supplies its surface and what EndDraw does with it.
#pragma once

#include <vector>

#include "platform/d2d1/cairo_canvas.h"
#include "platform/d2d1/d2d1_objects.h"

namespace brindle::platform {

// Interface is the COM interface the finished target exposes, so one body can serve several kinds
// of target. The Create methods share an order: refuse a null out pointer, clear it, check the
// arguments, then ask TakeCreationFailure. A call with bad arguments therefore returns its own
// error and does not reach the hook.
template <typename Interface>
class RenderTargetBase : public ComObject<Interface> {
 public:
  // The target holds a reference on the factory until its destructor. The factory must not be
  // null, as it is used at once.
  explicit RenderTargetBase(ID2D1Factory* factory) : factory_(factory) { factory_->AddRef(); }
  ~RenderTargetBase() override {
    if (params_ != nullptr) params_->Release();
    factory_->Release();
  }

  // The caller gets its own reference and has to release it.
  void GetFactory(ID2D1Factory** factory) const override {
    if (factory == nullptr) return;
    *factory = factory_;
    factory_->AddRef();
  }

  HRESULT CreateSolidColorBrush(const D2D1_COLOR_F& color, ID2D1SolidColorBrush** brush) override {
    if (brush == nullptr) return E_POINTER;
    *brush = nullptr;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *brush = new SolidBrush(factory_, color);
    return S_OK;
  }

  // The stops are copied into a vector, so the caller's array need not outlive the call.
  HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                       ID2D1GradientStopCollection** collection) override {
    if (collection == nullptr) return E_POINTER;
    *collection = nullptr;
    if (stops == nullptr || count == 0) return E_INVALIDARG;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *collection = new GradientStops(factory_, std::vector<D2D1_GRADIENT_STOP>(stops, stops + count));
    return S_OK;
  }

  HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& properties,
                                    ID2D1GradientStopCollection* stops, ID2D1LinearGradientBrush** brush) override {
    if (brush == nullptr) return E_POINTER;
    *brush = nullptr;
    // The cast accepts only GradientStops objects. Null stops also come out as null, so both cases
    // end in E_INVALIDARG.
    auto* ours = dynamic_cast<GradientStops*>(stops);
    if (ours == nullptr) return E_INVALIDARG;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *brush = new LinearGradientBrush(factory_, properties, ours);
    return S_OK;
  }

  // Copies the caller's pixels into a new cairo image surface that the bitmap then owns. With a
  // null source the bitmap keeps the zeroed, transparent pixels cairo starts with, and pitch is
  // not looked at.
  HRESULT CreateBitmap(D2D1_SIZE_U size, const void* source, UINT32 pitch, const D2D1_BITMAP_PROPERTIES& properties,
                       ID2D1Bitmap** bitmap) override {
    if (bitmap == nullptr) return E_POINTER;
    *bitmap = nullptr;
    // On a little-endian machine cairo's ARGB32 has the same B, G, R, A byte order and
    // premultiplied alpha, so rows can be copied without conversion. Other formats and straight
    // alpha are refused.
    if (properties.pixelFormat.format != DXGI_FORMAT_B8G8R8A8_UNORM ||
        (properties.pixelFormat.alphaMode != D2D1_ALPHA_MODE_PREMULTIPLIED &&
         properties.pixelFormat.alphaMode != D2D1_ALPHA_MODE_IGNORE)) {
      return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
    }
    // Four bytes a pixel: a bitmap 10 wide needs a pitch of at least 40. A pitch of 48 is fine,
    // and its 8 padding bytes are skipped.
    if (size.width == 0 || size.height == 0 || (source != nullptr && pitch < size.width * 4)) return E_INVALIDARG;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
                                                    static_cast<int>(size.height)));
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return E_OUTOFMEMORY;
    if (source != nullptr) {
      // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards,
      // or it may go on using stale state.
      cairo_surface_flush(surface.get());
      unsigned char* pixels = cairo_image_surface_get_data(surface.get());
      const int stride = cairo_image_surface_get_stride(surface.get());
      for (UINT32 row = 0; row < size.height; ++row) {
        // The caller's pitch and cairo's stride can differ, so each row is located on its own. The
        // widening to size_t keeps row * pitch from wrapping at 32 bits in large images.
        const auto* from = static_cast<const unsigned char*>(source) + static_cast<std::size_t>(row) * pitch;
        unsigned char* to = pixels + static_cast<std::size_t>(row) * stride;
        std::copy(from, from + size.width * 4, to);
        if (properties.pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE) {
          // With IGNORE the source's fourth byte has no meaning, but cairo would read it as alpha.
          // Setting it to 0xFF makes the pixel opaque; for x = 2 that is byte 11 of the row.
          for (UINT32 x = 0; x < size.width; ++x) to[x * 4 + 3] = 0xFF;
        }
      }
      cairo_surface_mark_dirty(surface.get());
    }
    *bitmap = new Bitmap(factory_, std::move(surface));
    return S_OK;
  }

  HRESULT CreateLayer(const D2D1_SIZE_F*, ID2D1Layer** layer) override {
    if (layer == nullptr) return E_POINTER;
    *layer = nullptr;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *layer = new Layer(factory_);
    return S_OK;
  }

  void BeginDraw() override { canvas_.BeginDraw(); }
  void Clear(const D2D1_COLOR_F* color) override { canvas_.Clear(color); }
  // The call returns nothing, so a null matrix is ignored and the current transform stays. The
  // drawing calls below treat a null shape the same way.
  void SetTransform(const D2D1_MATRIX_3X2_F* transform) override {
    if (transform != nullptr) canvas_.SetTransform(*transform);
  }
  void GetTransform(D2D1_MATRIX_3X2_F* transform) const override {
    if (transform != nullptr) *transform = canvas_.transform();
  }
  void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) override { canvas_.SetAntialiasMode(mode); }
  D2D1_ANTIALIAS_MODE GetAntialiasMode() const override { return canvas_.antialiasMode(); }
  void SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE mode) override { textAntialias_ = mode; }
  void SetTextRenderingParams(IDWriteRenderingParams* params) override {
    // The new object is referenced before the old one is released. If both are the same object and
    // this target holds its last reference, the other order would destroy it. Null clears the
    // setting.
    if (params != nullptr) params->AddRef();
    if (params_ != nullptr) params_->Release();
    params_ = params;
  }
  void GetTextRenderingParams(IDWriteRenderingParams** params) const override {
    if (params == nullptr) return;
    *params = params_;
    // Null is returned when no parameters are set; otherwise the caller owns a reference.
    if (params_ != nullptr) params_->AddRef();
  }
  // The pixel size is returned unscaled, so one unit is one pixel: an 800 x 600 surface gives
  // 800.0 x 600.0.
  D2D1_SIZE_F GetSize() const override {
    const D2D1_SIZE_U size = GetPixelSize();
    return {static_cast<FLOAT>(size.width), static_cast<FLOAT>(size.height)};
  }
  // Read from the canvas's current surface, so it follows a resize. Before a surface is set the
  // size is 0 x 0.
  D2D1_SIZE_U GetPixelSize() const override {
    cairo_surface_t* surface = canvas_.surface();
    if (surface == nullptr) return {0, 0};
    return {static_cast<UINT32>(cairo_image_surface_get_width(surface)),
            static_cast<UINT32>(cairo_image_surface_get_height(surface))};
  }

  void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) override {
    if (rect != nullptr) canvas_.FillRectangle(*rect, brush);
  }
  void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) override {
    if (rect != nullptr) canvas_.DrawRectangle(*rect, brush, width, style);
  }
  void FillRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush) override {
    if (rect != nullptr) canvas_.FillRoundedRectangle(*rect, brush);
  }
  void DrawRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush, FLOAT width,
                            ID2D1StrokeStyle* style) override {
    if (rect != nullptr) canvas_.DrawRoundedRectangle(*rect, brush, width, style);
  }
  void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) override {
    if (ellipse != nullptr) canvas_.FillEllipse(*ellipse, brush);
  }
  void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) override {
    if (ellipse != nullptr) canvas_.DrawEllipse(*ellipse, brush, width, style);
  }
  void DrawLine(D2D1_POINT_2F a, D2D1_POINT_2F b, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) override {
    canvas_.DrawLine(a, b, brush, width, style);
  }
  void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush*) override {
    canvas_.FillGeometry(geometry, brush);
  }
  void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) override {
    canvas_.DrawGeometry(geometry, brush, width, style);
  }
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, FLOAT opacity,
                  D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) override {
    canvas_.DrawBitmap(bitmap, destination, opacity, mode, source);
  }
  void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                      D2D1_DRAW_TEXT_OPTIONS options) override {
    // Only the CLIP bit reaches the canvas;
    canvas_.DrawTextLayout(origin, layout, brush, (options & D2D1_DRAW_TEXT_OPTIONS_CLIP) != 0);
  }
  void PushAxisAlignedClip(const D2D1_RECT_F* clip, D2D1_ANTIALIAS_MODE mode) override {
    if (clip != nullptr) canvas_.PushAxisAlignedClip(*clip, mode);
  }
  void PopAxisAlignedClip() override { canvas_.PopAxisAlignedClip(); }
  void PushLayer(const D2D1_LAYER_PARAMETERS* parameters, ID2D1Layer*) override {
    if (parameters != nullptr) canvas_.PushLayer(*parameters);
  }
  void PopLayer() override { canvas_.PopLayer(); }

 protected:
  // Protected because the derived target has to give it a surface with SetSurface and end its
  // drawing in EndDraw.
  CairoCanvas canvas_;

 private:
  ID2D1Factory* factory_;
  // An owned reference or null, released in the destructor.
  IDWriteRenderingParams* params_ = nullptr;
  D2D1_TEXT_ANTIALIAS_MODE textAntialias_ = D2D1_TEXT_ANTIALIAS_MODE_DEFAULT;
};

}  // namespace brindle::platform
