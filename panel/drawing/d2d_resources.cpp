/*
 * Creates, configures and releases the Direct2D and DirectWrite objects that drawing shares
 * through Drawing(). EnsureD2DResources fills in only what is missing, so it can be called
 * repeatedly and tries again after a failed creation. ReleaseD2DResources resets the pointers to
 * null, which lets a later call build everything it manages anew.
 */
#include "panel/drawing/drawing_resources.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Takes the pointer by reference to null it, so a second release does nothing.
template <typename T>
void ReleaseInto(T*& pointer) {
  if (pointer != nullptr) {
    pointer->Release();
    pointer = nullptr;
  }
}

}  // namespace

D2D1_RENDER_TARGET_PROPERTIES KitRenderTargetProperties() {
  // At 96 DPI one Direct2D unit equals one pixel, so coordinates must arrive already scaled. The
  // target ignores alpha.
  return {D2D1_RENDER_TARGET_TYPE_DEFAULT,
          {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE},
          96.0f,
          96.0f,
          D2D1_RENDER_TARGET_USAGE_NONE,
          D2D1_FEATURE_LEVEL_DEFAULT};
}

void EnsureD2DResources() {
  DrawingResources& resources = Drawing();
  if (resources.factory == nullptr) D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &resources.factory);
  if (resources.writeFactory == nullptr) DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, &resources.writeFactory);
  if (resources.dcTarget == nullptr && resources.factory != nullptr) {
    if (SUCCEEDED(resources.factory->CreateDCRenderTarget(KitRenderTargetProperties(), &resources.dcTarget))) {
      resources.dcTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
      ApplyTextRenderingParams();
    }
  }
}

void ApplyTextRenderingParams() {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  IDWriteFactory* writeFactory = Drawing().writeFactory;
  if (target == nullptr || writeFactory == nullptr) return;
  target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
  IDWriteRenderingParams* defaults = nullptr;
  if (FAILED(writeFactory->CreateRenderingParams(&defaults))) return;
  IDWriteRenderingParams* custom = nullptr;
  // Symmetric anti-aliasing suits the larger glyphs from 144 DPI up.
  const DWRITE_RENDERING_MODE mode =
      Dpi() > 143 ? DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC : DWRITE_RENDERING_MODE_NATURAL;
  // Keeps the system's gamma, ClearType level and pixel geometry, and replaces only the enhanced
  // contrast, with 0, and the rendering mode.
  if (SUCCEEDED(writeFactory->CreateCustomRenderingParams(defaults->GetGamma(), 0.0f, defaults->GetClearTypeLevel(),
                                                          defaults->GetPixelGeometry(), mode, &custom))) {
    target->SetTextRenderingParams(custom);
    // The target holds its own reference, so the local one can go.
    custom->Release();
  }
  defaults->Release();
}

void ReleaseD2DResources() {
  DrawingResources& resources = Drawing();
  // Bitmaps and text formats go first, then the targets, and the factories last.
  for (ID2D1Bitmap*& shadow : resources.shadows) ReleaseInto(shadow);
  for (IDWriteTextFormat*& format : resources.textFormats) ReleaseInto(format);
  ReleaseInto(resources.panelTarget);
  ReleaseInto(resources.dcTarget);
  ReleaseInto(resources.writeFactory);
  ReleaseInto(resources.factory);
  // The shadow key is reset together with the bitmaps, so it no longer describes shadows that are
  // gone.
  resources.shadowKeyScale = 0;
  resources.shadowKeyDark = false;
  if (Theme().backgroundBrush != nullptr) {
    // The brush is a GDI object without a reference count, so it is deleted, not released.
    DeleteObject(Theme().backgroundBrush);
    Theme().backgroundBrush = nullptr;
  }
}

}  // namespace brindle
