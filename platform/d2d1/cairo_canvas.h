// What every render target of the stand-in does, on one cairo image surface (premultiplied
// B8G8R8A8): drawing state between BeginDraw and EndDraw, the transform, the stack of clips and
// layers, and each drawing call. The targets differ only in where the surface comes from and
// where it goes at EndDraw.
#pragma once

#include <vector>

#include "platform/d2d1/d2d1_objects.h"

namespace brindle::platform {

class CairoCanvas {
 public:
  // Drops the old surface and its drawing state; null while the target has no surface.
  void SetSurface(cairo_surface_t* surface, bool opaque);
  cairo_surface_t* surface() const { return surface_; }

  void BeginDraw();
  // The first failure of the frame, D2DERR_WRONG_STATE without BeginDraw, or
  // D2DERR_PUSH_POP_UNBALANCED; the surface is flushed.
  HRESULT EndDraw();
  bool drawing() const { return drawing_; }

  void Clear(const D2D1_COLOR_F* color);
  void SetTransform(const D2D1_MATRIX_3X2_F& transform) { transform_ = transform; }
  const D2D1_MATRIX_3X2_F& transform() const { return transform_; }
  void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) { antialias_ = mode; }
  D2D1_ANTIALIAS_MODE antialiasMode() const { return antialias_; }

  void FillRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush);
  void DrawRectangle(const D2D1_RECT_F& rect, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  void FillRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush);
  void DrawRoundedRectangle(const D2D1_ROUNDED_RECT& rect, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  void FillEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush);
  void DrawEllipse(const D2D1_ELLIPSE& ellipse, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  void DrawLine(D2D1_POINT_2F a, D2D1_POINT_2F b, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush);
  void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, FLOAT opacity,
                  D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source);
  void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush, bool clip);

  void PushAxisAlignedClip(const D2D1_RECT_F& clip, D2D1_ANTIALIAS_MODE mode);
  void PopAxisAlignedClip();
  void PushLayer(const D2D1_LAYER_PARAMETERS& parameters);
  void PopLayer();

 private:
  enum class Pushed { kClip, kLayer, kLayerGroup };

  // The context for one call, with the world transform and antialiasing applied; null outside
  // BeginDraw/EndDraw (the call then marks the frame as failed).
  cairo_t* Begin();
  bool SetSource(cairo_t* cairo, ID2D1Brush* brush);
  void SetStroke(cairo_t* cairo, FLOAT width, ID2D1StrokeStyle* style);
  void Fill(ID2D1Brush* brush);
  void Stroke(ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style);
  template <typename AppendPath>
  void FillPath(ID2D1Brush* brush, AppendPath append);
  template <typename AppendPath>
  void StrokePath(ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style, AppendPath append);

  cairo_surface_t* surface_ = nullptr;  // owned by the target
  CairoContext cairo_;
  bool opaque_ = true;
  bool drawing_ = false;
  HRESULT frameError_ = S_OK;
  D2D1_MATRIX_3X2_F transform_ = {1, 0, 0, 1, 0, 0};
  D2D1_ANTIALIAS_MODE antialias_ = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
  std::vector<Pushed> pushed_;
  std::vector<FLOAT> layerOpacity_;
};

}  // namespace brindle::platform
