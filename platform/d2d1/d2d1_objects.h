// Between the Direct2D stand-in's files: the resource objects as cairo sees them, the geometry
// paths, and the seam through which tests make a creation or a frame fail.
#pragma once

#include <cairo.h>

#include <atomic>
#include <vector>

#include "platform/base/unique_resource.h"
#include "platform/combase/com_object.h"
#include "platform/d2d1/d2d1.h"

namespace brindle::platform {

using CairoSurface = UniqueResource<cairo_surface_t, &cairo_surface_destroy>;
using CairoContext = UniqueResource<cairo_t, &cairo_destroy>;

// True once when a test asked for the next creation to fail (d2d1_test_hooks.h).
bool TakeCreationFailure();
// True once when a test asked for the next EndDraw to report a lost target.
bool TakeEndDrawFailure();

class SolidBrush final : public ComObject<ID2D1SolidColorBrush> {
 public:
  SolidBrush(ID2D1Factory* factory, const D2D1_COLOR_F& color) : factory_(factory), color_(color) {}
  void GetFactory(ID2D1Factory** factory) const override;
  void SetColor(const D2D1_COLOR_F* color) override {
    if (color != nullptr) color_ = *color;
  }
  D2D1_COLOR_F GetColor() const override { return color_; }

 private:
  ID2D1Factory* factory_;
  D2D1_COLOR_F color_;
};

class GradientStops final : public ComObject<ID2D1GradientStopCollection> {
 public:
  GradientStops(ID2D1Factory* factory, std::vector<D2D1_GRADIENT_STOP> stops)
      : factory_(factory), stops_(std::move(stops)) {}
  void GetFactory(ID2D1Factory** factory) const override;
  UINT32 GetGradientStopCount() const override { return static_cast<UINT32>(stops_.size()); }
  const std::vector<D2D1_GRADIENT_STOP>& stops() const { return stops_; }

 private:
  ID2D1Factory* factory_;
  std::vector<D2D1_GRADIENT_STOP> stops_;
};

class LinearGradientBrush final : public ComObject<ID2D1LinearGradientBrush> {
 public:
  LinearGradientBrush(ID2D1Factory* factory, const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& properties,
                      GradientStops* stops)
      : factory_(factory), properties_(properties), stops_(stops) {
    stops_->AddRef();
  }
  ~LinearGradientBrush() override { stops_->Release(); }
  void GetFactory(ID2D1Factory** factory) const override;
  const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& properties() const { return properties_; }
  const GradientStops& stops() const { return *stops_; }

 private:
  ID2D1Factory* factory_;
  D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES properties_;
  GradientStops* stops_;
};

class Bitmap final : public ComObject<ID2D1Bitmap> {
 public:
  Bitmap(ID2D1Factory* factory, CairoSurface surface) : factory_(factory), surface_(std::move(surface)) {}
  void GetFactory(ID2D1Factory** factory) const override;
  D2D1_SIZE_U GetPixelSize() const override {
    return {static_cast<UINT32>(cairo_image_surface_get_width(surface_.get())),
            static_cast<UINT32>(cairo_image_surface_get_height(surface_.get()))};
  }
  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  ID2D1Factory* factory_;
  CairoSurface surface_;
};

class Layer final : public ComObject<ID2D1Layer> {
 public:
  explicit Layer(ID2D1Factory* factory) : factory_(factory) {}
  void GetFactory(ID2D1Factory** factory) const override;

 private:
  ID2D1Factory* factory_;
};

class StrokeStyle final : public ComObject<ID2D1StrokeStyle> {
 public:
  StrokeStyle(ID2D1Factory* factory, const D2D1_STROKE_STYLE_PROPERTIES& properties)
      : factory_(factory), properties_(properties) {}
  void GetFactory(ID2D1Factory** factory) const override;
  D2D1_CAP_STYLE GetStartCap() const override { return properties_.startCap; }
  D2D1_LINE_JOIN GetLineJoin() const override { return properties_.lineJoin; }
  const D2D1_STROKE_STYLE_PROPERTIES& properties() const { return properties_; }

 private:
  ID2D1Factory* factory_;
  D2D1_STROKE_STYLE_PROPERTIES properties_;
};

// A geometry draws itself as a cairo path in the context's current user space.
class GeometryPath {
 public:
  virtual ~GeometryPath() = default;
  // Filling skips hollow figures, as FillGeometry does.
  virtual void AppendPath(cairo_t* cairo, bool filling) const = 0;
};

// The geometry behind an interface of this stand-in; null for a foreign object.
const GeometryPath* PathOf(ID2D1Geometry* geometry);

// The outline of a rounded rectangle (radii clamped to half the sides, as Direct2D does).
void AppendRoundedRectangle(cairo_t* cairo, const D2D1_ROUNDED_RECT& rect);
// An elliptical arc from the current point, in the endpoint form Direct2D and SVG share.
void AppendArc(cairo_t* cairo, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc);

}  // namespace brindle::platform

namespace brindle::platform {

ID2D1PathGeometry* NewPathGeometry(ID2D1Factory* factory);
ID2D1RoundedRectangleGeometry* NewRoundedRectangleGeometry(ID2D1Factory* factory, const D2D1_ROUNDED_RECT& rect);
// The render targets over one factory; the DC target binds later.
ID2D1HwndRenderTarget* NewHwndRenderTarget(ID2D1Factory* factory, HWND window, D2D1_SIZE_U size);
ID2D1DCRenderTarget* NewDcRenderTarget(ID2D1Factory* factory);

}  // namespace brindle::platform
