/*
 * Checks the arguments of creation calls, builds the objects and reports the outcome as an
 * HRESULT. The creation functions null the caller's out pointer before the remaining checks, so a
 * later refusal leaves null there, not a stale pointer. Two process-wide one-shot flags sit beside
 * them: a test arms one, and the next creation or EndDraw that asks consumes it. The rest supplies
 * GetFactory for the resource classes, and the matrix and layer-parameter helpers.
 */
#include <atomic>
#include <cmath>

#include "platform/d2d1/d2d1.h"
#include "platform/d2d1/d2d1_objects.h"
#include "platform/d2d1/d2d1_test_hooks.h"

namespace brindle::platform {
namespace {

// Arming is not counted: two calls to FailNextCreation before a creation still make just one
// creation fail.
std::atomic<bool> failNextCreation{false};
std::atomic<bool> failNextEndDraw{false};

// Both halves must pass. UNKNOWN is accepted in either, so a zeroed pixel format is supported,
// while straight alpha is refused.
bool SupportedTargetFormat(const D2D1_PIXEL_FORMAT& format) {
  const bool known = format.format == DXGI_FORMAT_B8G8R8A8_UNORM || format.format == DXGI_FORMAT_UNKNOWN;
  const bool alpha = format.alphaMode == D2D1_ALPHA_MODE_IGNORE || format.alphaMode == D2D1_ALPHA_MODE_PREMULTIPLIED ||
                     format.alphaMode == D2D1_ALPHA_MODE_UNKNOWN;
  return known && alpha;
}

class Factory final : public ComObject<ID2D1Factory> {
 public:
  HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties,
                                 const D2D1_HWND_RENDER_TARGET_PROPERTIES& hwndProperties,
                                 ID2D1HwndRenderTarget** target) override {
    if (target == nullptr) return E_POINTER;
    *target = nullptr;
    if (!SupportedTargetFormat(properties.pixelFormat)) return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
    if (hwndProperties.hwnd == nullptr) return E_INVALIDARG;
    // Taken after the argument checks, so a call refused for bad arguments leaves the armed
    // failure for the next valid one.
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *target = NewHwndRenderTarget(this, hwndProperties.hwnd, hwndProperties.pixelSize);
    return *target != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties, ID2D1DCRenderTarget** target) override {
    if (target == nullptr) return E_POINTER;
    *target = nullptr;
    if (!SupportedTargetFormat(properties.pixelFormat)) return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *target = NewDcRenderTarget(this);
    return S_OK;
  }

  // The dash array and its count stay unnamed: a style that passes the dashStyle test has no
  // dashes to describe.
  HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& properties, const FLOAT*, UINT32,
                            ID2D1StrokeStyle** strokeStyle) override {
    if (strokeStyle == nullptr) return E_POINTER;
    *strokeStyle = nullptr;
    if (properties.dashStyle != D2D1_DASH_STYLE_SOLID) return E_INVALIDARG;  // only solid strokes are drawn here
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *strokeStyle = new StrokeStyle(this, properties);
    return S_OK;
  }

  HRESULT CreatePathGeometry(ID2D1PathGeometry** geometry) override {
    if (geometry == nullptr) return E_POINTER;
    *geometry = nullptr;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *geometry = NewPathGeometry(this);
    return S_OK;
  }

  HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect,
                                         ID2D1RoundedRectangleGeometry** geometry) override {
    if (geometry == nullptr) return E_POINTER;
    *geometry = nullptr;
    if (TakeCreationFailure()) return E_OUTOFMEMORY;
    *geometry = NewRoundedRectangleGeometry(this, rect);
    return S_OK;
  }
};

}  // namespace

// The exchange reads and clears in one step, so two threads cannot both take the same failure.
bool TakeCreationFailure() { return failNextCreation.exchange(false); }
bool TakeEndDrawFailure() { return failNextEndDraw.exchange(false); }
void FailNextEndDraw() { failNextEndDraw = true; }
void FailNextCreation() { failNextCreation = true; }

// The pointer handed out carries its own reference, which the caller must release. A null out
// pointer is ignored because the method has no result to report it with.
#define BRINDLE_RESOURCE_FACTORY(Class)                \
  void Class::GetFactory(ID2D1Factory** factory) const { \
    if (factory == nullptr) return;                    \
    *factory = factory_;                               \
    factory_->AddRef();                                \
  }
BRINDLE_RESOURCE_FACTORY(SolidBrush)
BRINDLE_RESOURCE_FACTORY(GradientStops)
BRINDLE_RESOURCE_FACTORY(LinearGradientBrush)
BRINDLE_RESOURCE_FACTORY(Bitmap)
BRINDLE_RESOURCE_FACTORY(Layer)
BRINDLE_RESOURCE_FACTORY(StrokeStyle)
#undef BRINDLE_RESOURCE_FACTORY

}  // namespace brindle::platform

HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE factoryType, ID2D1Factory** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  // The type is only validated; both accepted values give the same kind of factory.
  if (factoryType != D2D1_FACTORY_TYPE_SINGLE_THREADED && factoryType != D2D1_FACTORY_TYPE_MULTI_THREADED) {
    return E_INVALIDARG;
  }
  if (brindle::platform::TakeCreationFailure()) return E_OUTOFMEMORY;
  *factory = new brindle::platform::Factory();
  return S_OK;
}

namespace D2D1 {

// The angle is in degrees and turns clockwise where y points down. With 90 degrees about (10, 0),
// c is about 0 and s is 1, so the offsets are 10 and -10, and the point (11, 0) lands on (10, 1).
D2D1_MATRIX_3X2_F RotationMatrix(FLOAT angle, D2D1_POINT_2F center) {
  const double radians = angle * M_PI / 180;
  const FLOAT c = static_cast<FLOAT>(std::cos(radians));
  const FLOAT s = static_cast<FLOAT>(std::sin(radians));
  // Translate the centre to the origin, rotate, translate back.
  return {c, s, -s, c, center.x - c * center.x + s * center.y, center.y - s * center.x - c * center.y};
}

// Points are row vectors, so a applies first and b second. Scaling by 2 and then moving by 10
// takes x = 3 to 16; with the arguments swapped it becomes 26.
D2D1_MATRIX_3X2_F Multiply(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b) {
  return {a._11 * b._11 + a._12 * b._21,         a._11 * b._12 + a._12 * b._22,
          a._21 * b._11 + a._22 * b._21,         a._21 * b._12 + a._22 * b._22,
          a._31 * b._11 + a._32 * b._21 + b._31, a._31 * b._12 + a._32 * b._22 + b._32};
}

D2D1_LAYER_PARAMETERS LayerParameters(ID2D1Geometry* mask, D2D1_ANTIALIAS_MODE maskMode) {
  // Infinite content bounds cut nothing off, which leaves the mask as the only limit on the layer.
  const FLOAT huge = INFINITY;
  return {{-huge, -huge, huge, huge}, mask, maskMode, IdentityMatrix(), 1.0f, nullptr, D2D1_LAYER_OPTIONS_NONE};
}

}  // namespace D2D1
