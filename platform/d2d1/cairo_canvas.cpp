/*
 * Draws Direct2D-style calls with cairo, on a surface lent by its owner. BeginDraw creates a cairo
 * context for one frame and EndDraw releases it; in between, drawing and push calls go through
 * Begin, which reapplies the stored transform and antialias mode. Shapes are passed to FillPath or
 * StrokePath as a small function that appends the outline, so source, pen and path are set up in
 * one place. Clips and layers are cairo saves mirrored by the pushed_ stack, and each pop checks
 * the kind on top before it restores.
 */
#include "platform/d2d1/cairo_canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/dwrite/text_format_state.h"

namespace brindle::platform {
namespace {

// Both libraries map x' = x * _11 + y * _21 + _31, so the six fields pass in order: {1, 0, 0, 1,
// 5, 7} takes (2, 3) to (7, 10). The matrix replaces the current one, so repeated calls do not
// accumulate.
void SetMatrix(cairo_t* cairo, const D2D1_MATRIX_3X2_F& m) {
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m._11, m._12, m._21, m._22, m._31, m._32);
  cairo_set_matrix(cairo, &matrix);
}

cairo_line_cap_t CapOf(D2D1_CAP_STYLE cap) {
  switch (cap) {
    case D2D1_CAP_STYLE_ROUND: return CAIRO_LINE_CAP_ROUND;
    case D2D1_CAP_STYLE_SQUARE: return CAIRO_LINE_CAP_SQUARE;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

}  // namespace

// The context belongs to the old surface, so it is released before the pointer changes. A frame in
// progress is abandoned: the next EndDraw returns D2DERR_WRONG_STATE until BeginDraw runs again.
void CairoCanvas::SetSurface(cairo_surface_t* surface, bool opaque) {
  cairo_.reset();
  surface_ = surface;
  opaque_ = opaque;
  drawing_ = false;
  pushed_.clear();
}

void CairoCanvas::BeginDraw() {
  if (surface_ == nullptr) {
    frameError_ = D2DERR_WRONG_STATE;
    return;
  }
  cairo_.reset(cairo_create(surface_));
  drawing_ = true;
  frameError_ = S_OK;
  pushed_.clear();
}

HRESULT CairoCanvas::EndDraw() {
  if (!drawing_) return D2DERR_WRONG_STATE;
  HRESULT result = frameError_;
  // An error already recorded in the frame takes precedence over leftover pushes.
  if (!pushed_.empty() && result == S_OK) result = D2DERR_PUSH_POP_UNBALANCED;
  while (!pushed_.empty()) {
    // A group must be popped before the save beneath it can be restored. Its content becomes the
    // source but is not painted, so a translucent layer left open adds nothing to the surface.
    if (pushed_.back() == Pushed::kLayerGroup) cairo_pop_group_to_source(cairo_.get());
    cairo_restore(cairo_.get());
    pushed_.pop_back();
  }
  cairo_.reset();
  // cairo may hold back drawing; flushing completes it before the owner reads the surface's bytes
  // directly.
  cairo_surface_flush(surface_);
  drawing_ = false;
  return result;
}

cairo_t* CairoCanvas::Begin() {
  if (!drawing_) {
    frameError_ = D2DERR_WRONG_STATE;
    return nullptr;
  }
  cairo_t* cairo = cairo_.get();
  // A path left over from an earlier call would otherwise join the next shape.
  cairo_new_path(cairo);
  SetMatrix(cairo, transform_);
  cairo_set_antialias(cairo, antialias_ == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  // Clear switches the operator to SOURCE, so it is set back here for the calls that follow.
  cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
  return cairo;
}

// Must run after Begin: cairo fixes a source to the matrix in force when it is set, so gradient
// points follow the world transform. False tells the caller to draw nothing.
bool CairoCanvas::SetSource(cairo_t* cairo, ID2D1Brush* brush) {
  if (auto* solid = dynamic_cast<SolidBrush*>(brush)) {
    const D2D1_COLOR_F c = solid->GetColor();
    cairo_set_source_rgba(cairo, c.r, c.g, c.b, c.a);
    return true;
  }
  if (auto* linear = dynamic_cast<LinearGradientBrush*>(brush)) {
    const auto& p = linear->properties();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(p.startPoint.x, p.startPoint.y, p.endPoint.x, p.endPoint.y);
    for (const D2D1_GRADIENT_STOP& stop : linear->stops().stops()) {
      cairo_pattern_add_color_stop_rgba(pattern, stop.position, stop.color.r, stop.color.g, stop.color.b,
                                        stop.color.a);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cairo, pattern);
    // The context holds its own reference to the pattern; this drops the one from creation.
    cairo_pattern_destroy(pattern);
    return true;
  }
  return false;  // no brush: nothing is drawn, as Direct2D draws nothing with a null brush
}

// Sets plain defaults first, because pen settings persist in the context and a null style must not
// inherit those of the previous stroke.
void CairoCanvas::SetStroke(cairo_t* cairo, FLOAT width, ID2D1StrokeStyle* style) {
  cairo_set_line_width(cairo, width);
  cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cairo, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cairo, 10);
  if (auto* stroke = dynamic_cast<StrokeStyle*>(style)) {
    const auto& p = stroke->properties();
    // cairo has one cap for both ends; the start cap stands for both.
    cairo_set_line_cap(cairo, CapOf(p.startCap));
    cairo_set_line_join(cairo, p.lineJoin == D2D1_LINE_JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                               : p.lineJoin == D2D1_LINE_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                                    : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cairo, std::max(1.0f, p.miterLimit));
  }
}

template <typename AppendPath>
void CairoCanvas::FillPath(ID2D1Brush* brush, AppendPath append) {
  cairo_t* cairo = Begin();
  // Begin comes first, so a call outside a frame is recorded as an error even when the brush is
  // null.
  if (cairo == nullptr || !SetSource(cairo, brush)) return;
  append(cairo);
  cairo_fill(cairo);
}

template <typename AppendPath>
void CairoCanvas::StrokePath(ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style, AppendPath append) {
  cairo_t* cairo = Begin();
  // Written as !(width > 0) so that a NaN width is rejected along with zero and negative ones.
  if (cairo == nullptr || !SetSource(cairo, brush) || !(width > 0)) return;
  SetStroke(cairo, width, style);
  append(cairo);
  cairo_stroke(cairo);
}

void CairoCanvas::Clear(const D2D1_COLOR_F* color) {
  cairo_t* cairo = Begin();
  if (cairo == nullptr) return;
  // Null means transparent black, which becomes opaque black on an opaque target.
  const D2D1_COLOR_F c = color != nullptr ? *color : D2D1_COLOR_F{0, 0, 0, 0};
  // SOURCE replaces the pixels, alpha included, where OVER would blend a translucent colour with
  // the old content. Clips still limit the area. With {0.2, 0.4, 0.6, 0.5}, an opaque target gets
  // alpha 1; otherwise alpha stays 0.5.
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cairo, c.r, c.g, c.b, opaque_ ? 1.0 : c.a);
  cairo_paint(cairo);
}

void CairoCanvas::FillRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush) {
  FillPath(brush, [&](cairo_t* c) { cairo_rectangle(c, r.left, r.top, r.right - r.left, r.bottom - r.top); });
}

void CairoCanvas::DrawRectangle(const D2D1_RECT_F& r, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
  StrokePath(brush, width, style,
             [&](cairo_t* c) { cairo_rectangle(c, r.left, r.top, r.right - r.left, r.bottom - r.top); });
}

void CairoCanvas::FillRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush) {
  FillPath(brush, [&](cairo_t* c) { AppendRoundedRectangle(c, r); });
}

void CairoCanvas::DrawRoundedRectangle(const D2D1_ROUNDED_RECT& r, ID2D1Brush* brush, FLOAT width,
                                       ID2D1StrokeStyle* style) {
  StrokePath(brush, width, style, [&](cairo_t* c) { AppendRoundedRectangle(c, r); });
}

namespace {
// Builds a unit circle under a temporary translate and scale. The path survives cairo_restore, and
// restoring before the stroke keeps the pen unscaled: with radii 20 and 10, a 2-unit line stays 2
// units wide all round. A zero radius is skipped because a zero scale would put the context into
// an error state.
void AppendEllipse(cairo_t* c, const D2D1_ELLIPSE& e) {
  if (e.radiusX <= 0 || e.radiusY <= 0) return;
  cairo_save(c);
  cairo_translate(c, e.point.x, e.point.y);
  cairo_scale(c, e.radiusX, e.radiusY);
  // Stops the arc from being joined by a line to any earlier current point.
  cairo_new_sub_path(c);
  cairo_arc(c, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(c);
  cairo_restore(c);
}
}  // namespace

void CairoCanvas::FillEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush) {
  FillPath(brush, [&](cairo_t* c) { AppendEllipse(c, e); });
}

void CairoCanvas::DrawEllipse(const D2D1_ELLIPSE& e, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
  StrokePath(brush, width, style, [&](cairo_t* c) { AppendEllipse(c, e); });
}

void CairoCanvas::DrawLine(D2D1_POINT_2F a, D2D1_POINT_2F b, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
  StrokePath(brush, width, style, [&](cairo_t* c) {
    cairo_move_to(c, a.x, a.y);
    cairo_line_to(c, b.x, b.y);
  });
}

void CairoCanvas::FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush) {
  const GeometryPath* path = PathOf(geometry);
  if (path == nullptr) return;
  // The flag is true for fills and for layer masks, false for strokes.
  FillPath(brush, [&](cairo_t* c) { path->AppendPath(c, true); });
}

void CairoCanvas::DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width, ID2D1StrokeStyle* style) {
  const GeometryPath* path = PathOf(geometry);
  if (path == nullptr) return;
  StrokePath(brush, width, style, [&](cairo_t* c) { path->AppendPath(c, false); });
}

void CairoCanvas::DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, FLOAT opacity,
                             D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) {
  auto* ours = dynamic_cast<Bitmap*>(bitmap);
  cairo_t* cairo = Begin();
  if (cairo == nullptr || ours == nullptr) return;
  const D2D1_SIZE_U size = ours->GetPixelSize();
  const D2D1_RECT_F src = source != nullptr ? *source : D2D1_RECT_F{0, 0, FLOAT(size.width), FLOAT(size.height)};
  // Without a destination the slice keeps its own size at the origin: source {10, 10, 40, 30}
  // gives {0, 0, 30, 20}.
  const D2D1_RECT_F dst = destination != nullptr ? *destination : D2D1_RECT_F{0, 0, src.right - src.left,
                                                                             src.bottom - src.top};
  const double srcWidth = src.right - src.left;
  const double srcHeight = src.bottom - src.top;
  const double dstWidth = dst.right - dst.left;
  const double dstHeight = dst.bottom - dst.top;
  // Also keeps the divisions below away from zero.
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  cairo_save(cairo);
  // The slice alone, so that its edges repeat instead of sampling the neighbouring slices.
  CairoSurface slice(cairo_surface_create_for_rectangle(ours->surface(), src.left, src.top, srcWidth, srcHeight));
  // The paint below has no shape of its own, and the padded source extends without end, so this
  // clip confines it to the destination.
  cairo_rectangle(cairo, dst.left, dst.top, dstWidth, dstHeight);
  cairo_clip(cairo);
  cairo_translate(cairo, dst.left, dst.top);
  // Maps slice units to the destination, so a 30-wide slice drawn 60 wide scales by 2. The source
  // has to be set after this, since it takes the matrix current at that moment.
  cairo_scale(cairo, dstWidth / srcWidth, dstHeight / srcHeight);
  cairo_set_source_surface(cairo, slice.get(), 0, 0);
  // Borrowed from the context, so it is adjusted in place and not destroyed here.
  cairo_pattern_t* pattern = cairo_get_source(cairo);
  // The default for surfaces is transparent outside the edges, which bilinear filtering would
  // blend into the border pixels.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, mode == D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? CAIRO_FILTER_NEAREST
                                                                                            : CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cairo, opacity);
  cairo_restore(cairo);
}

void CairoCanvas::DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush, bool clip) {
  cairo_t* cairo = Begin();
  if (cairo == nullptr || layout == nullptr || !SetSource(cairo, brush)) return;
  DrawTextLayoutWithCairo(layout, cairo, origin.x, origin.y, clip);
}

// The rectangle is taken under the transform current at the push; later transform changes do not
// move the clip. The mode affects the clip edge alone, as Begin resets antialiasing for the next
// call.
void CairoCanvas::PushAxisAlignedClip(const D2D1_RECT_F& r, D2D1_ANTIALIAS_MODE mode) {
  cairo_t* cairo = Begin();
  if (cairo == nullptr) return;
  cairo_save(cairo);
  cairo_set_antialias(cairo, mode == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  cairo_rectangle(cairo, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cairo);
  pushed_.push_back(Pushed::kClip);
}

void CairoCanvas::PopAxisAlignedClip() {
  // A mismatched pop is recorded and leaves the stack as it was, so saves and restores stay
  // paired.
  if (!drawing_ || pushed_.empty() || pushed_.back() != Pushed::kClip) {
    frameError_ = D2DERR_PUSH_POP_UNBALANCED;
    return;
  }
  cairo_restore(cairo_.get());
  pushed_.pop_back();
}

// Narrows the clip by the bounds and then by the mask, so drawing lands in their intersection. The
// single save covers both clips, and one restore in PopLayer removes them.
void CairoCanvas::PushLayer(const D2D1_LAYER_PARAMETERS& p) {
  cairo_t* cairo = Begin();
  if (cairo == nullptr) return;
  cairo_save(cairo);
  const D2D1_RECT_F& bounds = p.contentBounds;
  // Infinite bounds mean no limit, and their width could not be expressed as a cairo rectangle.
  if (std::isfinite(bounds.left) && std::isfinite(bounds.right) && std::isfinite(bounds.top) &&
      std::isfinite(bounds.bottom)) {
    cairo_rectangle(cairo, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
    cairo_clip(cairo);
  }
  if (const GeometryPath* mask = PathOf(p.geometricMask)) {
    cairo_matrix_t maskMatrix;
    cairo_matrix_init(&maskMatrix, p.maskTransform._11, p.maskTransform._12, p.maskTransform._21,
                      p.maskTransform._22, p.maskTransform._31, p.maskTransform._32);
    // Mask points go through maskTransform first and the world transform second. The next Begin
    // sets the plain world transform again.
    cairo_transform(cairo, &maskMatrix);
    cairo_set_antialias(cairo, p.maskAntialiasMode == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE
                                                                                  : CAIRO_ANTIALIAS_DEFAULT);
    mask->AppendPath(cairo, true);
    cairo_clip(cairo);
  }
  // Translucent layers collect their drawing in a group, so that opacity applies once to the
  // combined result: at 0.5, two overlapping opaque shapes do not show through each other. At
  // opacity 1 or more, drawing goes straight to the current target.
  if (p.opacity < 1) {
    cairo_push_group(cairo);
    pushed_.push_back(Pushed::kLayerGroup);
    layerOpacity_.push_back(p.opacity);
  } else {
    pushed_.push_back(Pushed::kLayer);
  }
}

void CairoCanvas::PopLayer() {
  if (!drawing_ || pushed_.empty() || pushed_.back() == Pushed::kClip) {
    frameError_ = D2DERR_PUSH_POP_UNBALANCED;
    return;
  }
  cairo_t* cairo = cairo_.get();
  if (pushed_.back() == Pushed::kLayerGroup) {
    cairo_pop_group_to_source(cairo);
    cairo_identity_matrix(cairo);
    // Painted before the restore, while the clips from PushLayer still apply.
    cairo_paint_with_alpha(cairo, layerOpacity_.back());
    layerOpacity_.pop_back();
  }
  cairo_restore(cairo);
  pushed_.pop_back();
}

}  // namespace brindle::platform
