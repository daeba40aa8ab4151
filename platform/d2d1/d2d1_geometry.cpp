// Path and rounded-rectangle geometries, replayed as cairo paths by the render targets.
#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "platform/d2d1/d2d1_objects.h"

namespace brindle::platform {
namespace {

struct BeginCommand {
  D2D1_POINT_2F point;
  // False for a hollow figure, which AppendPath leaves out when filling but keeps otherwise.
  bool filled;
};
struct LineCommand {
  D2D1_POINT_2F point;
};
struct BezierCommand {
  D2D1_BEZIER_SEGMENT segment;
};
struct ArcCommand {
  D2D1_ARC_SEGMENT segment;
};
struct EndCommand {
  bool closed;
};
using PathCommand = std::variant<BeginCommand, LineCommand, BezierCommand, ArcCommand, EndCommand>;

// Measures by replaying the path into a scratch cairo context. One pixel is enough, since nothing
// is painted and path extents ignore the surface size. The stroke width plays no part, and an
// empty path gives all zeros.
HRESULT BoundsOf(const GeometryPath& path, const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) {
  if (bounds == nullptr) return E_INVALIDARG;
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  CairoContext cairo(cairo_create(surface.get()));
  if (transform != nullptr) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform->_11, transform->_12, transform->_21, transform->_22, transform->_31,
                      transform->_32);
    cairo_set_matrix(cairo.get(), &matrix);
  }
  // Not filling, so hollow figures count towards the bounds too.
  path.AppendPath(cairo.get(), false);
  // Cairo transforms points as they are added but reports extents in the current user space. Under
  // a scale of 2, a square from 0 to 1 must measure 0 to 2; without this reset it would be mapped
  // back to 0 to 1.
  cairo_identity_matrix(cairo.get());
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_path_extents(cairo.get(), &x1, &y1, &x2, &y2);
  *bounds = {static_cast<FLOAT>(x1), static_cast<FLOAT>(y1), static_cast<FLOAT>(x2), static_cast<FLOAT>(y2)};
  return S_OK;
}

class PathGeometry;

// Collects commands privately and hands them to the geometry only when Close succeeds, so the
// geometry never shows a half-built path. Errors in the void methods are remembered in failed_ and
// come out at Close.
class GeometrySink final : public ComObject<ID2D1GeometrySink> {
 public:
  explicit GeometrySink(PathGeometry* owner);
  ~GeometrySink() override;
  void BeginFigure(D2D1_POINT_2F point, D2D1_FIGURE_BEGIN begin) override;
  void AddLine(D2D1_POINT_2F point) override;
  void AddBezier(const D2D1_BEZIER_SEGMENT* bezier) override;
  void AddArc(const D2D1_ARC_SEGMENT* arc) override;
  void EndFigure(D2D1_FIGURE_END end) override;
  HRESULT Close() override;

 private:
  void Record(PathCommand command);

  PathGeometry* owner_;
  std::vector<PathCommand> commands_;
  bool inFigure_ = false;
  bool failed_ = false;  // a segment outside a figure, or a figure begun twice
  bool closed_ = false;
};

class PathGeometry final : public ComObject<ID2D1PathGeometry>, public GeometryPath {
 public:
  explicit PathGeometry(ID2D1Factory* factory) : factory_(factory) {}
  void GetFactory(ID2D1Factory** factory) const override {
    if (factory != nullptr) {
      *factory = factory_;
      factory_->AddRef();
    }
  }
  HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) const override {
    if (!closed_) return D2DERR_WRONG_STATE;
    return BoundsOf(*this, transform, bounds);
  }
  HRESULT Open(ID2D1GeometrySink** sink) override {
    if (sink == nullptr) return E_POINTER;
    *sink = nullptr;
    // opened_ is never reset, so a geometry gets one sink in its lifetime, even if that sink fails
    // or is dropped unclosed.
    if (opened_) return D2DERR_WRONG_STATE;
    opened_ = true;
    *sink = new GeometrySink(this);
    return S_OK;
  }
  HRESULT GetFigureCount(UINT32* count) const override {
    if (count == nullptr) return E_INVALIDARG;
    if (!closed_) return D2DERR_WRONG_STATE;
    UINT32 figures = 0;
    // Close refuses an unfinished figure, so each begin stands for one complete figure, hollow
    // ones included.
    for (const PathCommand& command : commands_) figures += std::holds_alternative<BeginCommand>(command) ? 1 : 0;
    *count = figures;
    return S_OK;
  }

  // Replays the commands in recorded order. The end point of each segment is tracked in current
  // because an arc is stored without its start, which AppendArc needs.
  void AppendPath(cairo_t* cairo, bool filling) const override {
    if (!closed_) return;
    D2D1_POINT_2F current{0, 0};
    bool skipping = false;
    for (const PathCommand& command : commands_) {
      if (const auto* begin = std::get_if<BeginCommand>(&command)) {
        skipping = filling && !begin->filled;
        if (!skipping) cairo_move_to(cairo, begin->point.x, begin->point.y);
        current = begin->point;
      } else if (const auto* line = std::get_if<LineCommand>(&command)) {
        if (!skipping) cairo_line_to(cairo, line->point.x, line->point.y);
        current = line->point;
      } else if (const auto* bezier = std::get_if<BezierCommand>(&command)) {
        const D2D1_BEZIER_SEGMENT& s = bezier->segment;
        if (!skipping) cairo_curve_to(cairo, s.point1.x, s.point1.y, s.point2.x, s.point2.y, s.point3.x, s.point3.y);
        current = s.point3;
      } else if (const auto* arc = std::get_if<ArcCommand>(&command)) {
        if (!skipping) AppendArc(cairo, current, arc->segment);
        current = arc->segment.point;
      } else if (const auto* end = std::get_if<EndCommand>(&command)) {
        // A filled figure is closed for filling whatever its end says.
        if (!skipping && (end->closed || filling)) cairo_close_path(cairo);
      }
    }
  }

  // Called from a successful GeometrySink::Close. Open refuses a second sink, so the commands stay
  // fixed from here on.
  void Finish(std::vector<PathCommand> commands) {
    commands_ = std::move(commands);
    closed_ = true;
  }

 private:
  ID2D1Factory* factory_;
  std::vector<PathCommand> commands_;
  bool opened_ = false;
  bool closed_ = false;
};

// The reference keeps the geometry alive for Close even if the caller releases it before the sink;
// the destructor gives it back.
GeometrySink::GeometrySink(PathGeometry* owner) : owner_(owner) { owner_->AddRef(); }
GeometrySink::~GeometrySink() { owner_->Release(); }

void GeometrySink::Record(PathCommand command) {
  if (closed_) return;
  const bool begin = std::holds_alternative<BeginCommand>(command);
  // A begin is valid only outside a figure and anything else only inside, so equal flags mean
  // misuse. AddLine before BeginFigure compares false with false and fails.
  if (begin == inFigure_) {
    failed_ = true;  // a figure inside a figure, or a segment outside one
    return;
  }
  commands_.push_back(command);
}

void GeometrySink::BeginFigure(D2D1_POINT_2F point, D2D1_FIGURE_BEGIN begin) {
  Record(BeginCommand{point, begin == D2D1_FIGURE_BEGIN_FILLED});
  if (!failed_) inFigure_ = true;
}
void GeometrySink::AddLine(D2D1_POINT_2F point) { Record(LineCommand{point}); }
void GeometrySink::AddBezier(const D2D1_BEZIER_SEGMENT* bezier) {
  if (bezier != nullptr) Record(BezierCommand{*bezier});
}
void GeometrySink::AddArc(const D2D1_ARC_SEGMENT* arc) {
  if (arc != nullptr) Record(ArcCommand{*arc});
}
void GeometrySink::EndFigure(D2D1_FIGURE_END end) {
  if (!inFigure_) {
    failed_ = true;
    return;
  }
  commands_.push_back(EndCommand{end == D2D1_FIGURE_END_CLOSED});
  inFigure_ = false;
}

// The sink is finished whatever the result. After a failure the geometry never receives its
// commands: GetBounds keeps returning D2DERR_WRONG_STATE and AppendPath adds nothing.
HRESULT GeometrySink::Close() {
  if (closed_ || inFigure_ || failed_) {
    closed_ = true;
    return D2DERR_WRONG_STATE;
  }
  closed_ = true;
  owner_->Finish(std::move(commands_));
  return S_OK;
}

class RoundedRectangleGeometry final : public ComObject<ID2D1RoundedRectangleGeometry>, public GeometryPath {
 public:
  RoundedRectangleGeometry(ID2D1Factory* factory, const D2D1_ROUNDED_RECT& rect) : factory_(factory), rect_(rect) {}
  void GetFactory(ID2D1Factory** factory) const override {
    if (factory != nullptr) {
      *factory = factory_;
      factory_->AddRef();
    }
  }
  HRESULT GetBounds(const D2D1_MATRIX_3X2_F* transform, D2D1_RECT_F* bounds) const override {
    return BoundsOf(*this, transform, bounds);
  }
  // The flag is unnamed because a lone outline has no hollow figures to skip.
  void AppendPath(cairo_t* cairo, bool) const override { AppendRoundedRectangle(cairo, rect_); }

 private:
  ID2D1Factory* factory_;
  D2D1_ROUNDED_RECT rect_;
};

}  // namespace

// The two interfaces are separate bases of the geometry classes, so only a runtime cast can cross
// between them. Null in gives null out, and no reference is added.
const GeometryPath* PathOf(ID2D1Geometry* geometry) { return dynamic_cast<const GeometryPath*>(geometry); }

ID2D1PathGeometry* NewPathGeometry(ID2D1Factory* factory) { return new PathGeometry(factory); }
ID2D1RoundedRectangleGeometry* NewRoundedRectangleGeometry(ID2D1Factory* factory, const D2D1_ROUNDED_RECT& rect) {
  return new RoundedRectangleGeometry(factory, rect);
}

void AppendRoundedRectangle(cairo_t* cairo, const D2D1_ROUNDED_RECT& rounded) {
  const D2D1_RECT_F& r = rounded.rect;
  // Absolute sizes and the smaller edges accept a rectangle whose sides are swapped.
  const double width = std::fabs(r.right - r.left);
  const double height = std::fabs(r.bottom - r.top);
  const double left = std::min(r.left, r.right);
  const double top = std::min(r.top, r.bottom);
  // On a width of 100, a radius of 80 becomes 50, so opposite corners meet but never overlap. A
  // negative radius becomes 0.
  const double rx = std::clamp<double>(rounded.radiusX, 0, width / 2);
  const double ry = std::clamp<double>(rounded.radiusY, 0, height / 2);
  // One zero radius makes the corners square; it would also give cairo_scale a factor of 0, which
  // puts the context into an error state.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cairo, left, top, width, height);
    return;
  }
  // Each corner is a quarter of an ellipse: a unit arc under a scale.
  const auto corner = [&](double cx, double cy, double start) {
    cairo_save(cairo);
    cairo_translate(cairo, cx, cy);
    cairo_scale(cairo, rx, ry);
    cairo_arc(cairo, 0, 0, 1, start, start + M_PI / 2);
    cairo_restore(cairo);
  };
  // Drops the current point, so the first arc is not joined by a line to whatever was added
  // before.
  cairo_new_sub_path(cairo);
  // Clockwise from the top right. Cairo_arc draws a line from the current point to its start, and
  // that makes the straight sides.
  corner(left + width - rx, top + ry, -M_PI / 2);
  corner(left + width - rx, top + height - ry, 0);
  corner(left + rx, top + height - ry, M_PI / 2);
  corner(left + rx, top + ry, M_PI);
  cairo_close_path(cairo);
}

// SVG 1.1 appendix F.6.5: from the endpoint form to centre, radii and angles.
void AppendArc(cairo_t* cairo, D2D1_POINT_2F from, const D2D1_ARC_SEGMENT& arc) {
  double rx = std::fabs(arc.size.width);
  double ry = std::fabs(arc.size.height);
  const double x1 = from.x;
  const double y1 = from.y;
  const double x2 = arc.point.x;
  const double y2 = arc.point.y;
  // A zero radius or coincident ends would divide by zero below, so they become a line.
  if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
    cairo_line_to(cairo, x2, y2);
    return;
  }
  const double phi = arc.rotationAngle * M_PI / 180;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx = (x1 - x2) / 2;
  const double dy = (y1 - y2) / 2;
  // Half the chord, turned into the ellipse's own axes.
  const double xp = cosPhi * dx + sinPhi * dy;
  const double yp = -sinPhi * dx + cosPhi * dy;
  // Above 1, the ellipse is too small to reach both ends and both radii grow alike. Ends 10 apart
  // with radii of 2 give 25 / 4 = 6.25, so the radii become 2 * 2.5 = 5.
  const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const bool large = arc.arcSize == D2D1_ARC_SIZE_LARGE;
  const bool clockwise = arc.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
  const double numerator = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double denominator = rx * rx * yp * yp + ry * ry * xp * xp;
  // When the ellipse only just spans the chord the numerator is zero, and rounding can push it
  // below; the max keeps the root real.
  double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
  // Two centres fit, and the sign picks one. From (0, 0) to (10, 0) with radii of 10, the small
  // clockwise arc keeps +1.73 and centres on (5, 8.66); the large one centres on (5, -8.66).
  if (large == clockwise) coefficient = -coefficient;
  const double cxp = coefficient * rx * yp / ry;
  const double cyp = -coefficient * ry * xp / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2;
  const double start = std::atan2((yp - cyp) / ry, (xp - cxp) / rx);
  double sweep = std::atan2((-yp - cyp) / ry, (-xp - cxp) / rx) - start;
  // The difference of two atan2 results may run the wrong way round. For the large arc above it is
  // 60 - 120 = -60 degrees, which becomes 300.
  if (clockwise && sweep < 0) sweep += 2 * M_PI;
  if (!clockwise && sweep > 0) sweep -= 2 * M_PI;
  cairo_save(cairo);
  cairo_translate(cairo, cx, cy);
  cairo_rotate(cairo, phi);
  cairo_scale(cairo, rx, ry);
  if (clockwise) {
    cairo_arc(cairo, 0, 0, 1, start, start + sweep);
  } else {
    cairo_arc_negative(cairo, 0, 0, 1, start, start + sweep);
  }
  // The points are already transformed, so restoring keeps the ellipse while later drawing and pen
  // widths stay unscaled.
  cairo_restore(cairo);
}

}  // namespace brindle::platform
