// The share-link QR codes: rounded finder patterns, modules grown a little so that neighbours
// overlap without seams, on a white plate in the dark theme.
#include <algorithm>

#include "panel/controls/panel_controls.h"
#include "panel/drawing/painters.h"
#include "panel/paint/panel_paint.h"
#include "panel/panel_state.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

constexpr COLORREF kModuleColour = RGB(0x12, 0x14, 0x18);

// The three 7 by 7 corner squares, top left, top right and bottom left. With n = 21 the right-hand
// one starts at column 14.
bool InFinder(int x, int y, int n) { return (x < 7 && y < 7) || (x >= n - 7 && y < 7) || (x < 7 && y >= n - 7); }

}  // namespace

void DrawQrControl(int id, float w, float h) {
  const QrSymbol& symbol = id == ShareQr ? Panel().shareQr : Panel().directQr;
  const int n = QrSymbolSize(&symbol);
  ID2D1RenderTarget* target = CurrentRenderTarget();
  ID2D1Factory* factory = Drawing().factory;
  // A size of 0 must leave here, since m below divides by n. The white plate is then not drawn
  // either.
  if (n == 0 || target == nullptr || factory == nullptr) return;
  float quiet = 0;
  if (Theme().dark) {
    FillRoundRect(0, 0, w, h, ScaleDipF(8), RGB(255, 255, 255), 0, 0, 0);
    quiet = ScaleDipF(4);
  }
  // The floor of 1 keeps m positive in a control smaller than its margins. With w = 200, h = 180
  // and quiet = 4 the side is 172, placed at ox = 14 and oy = 4.
  const float side = std::max(1.0f, std::min(w, h) - 2 * quiet);
  const float ox = (w - side) / 2;
  const float oy = (h - side) / 2;
  const float m = side / static_cast<float>(n);
  auto brush = OwnedBrush(kModuleColour, 1.0f);
  if (!brush) return;

  ComPtr<ID2D1RoundedRectangleGeometry> clip;
  ComPtr<ID2D1Layer> layer;
  const bool clipped =
      SUCCEEDED(factory->CreateRoundedRectangleGeometry({{ox, oy, ox + side, oy + side}, 2.5f * m, 2.5f * m},
                                                        clip.GetAddressOf())) &&
      SUCCEEDED(target->CreateLayer(nullptr, layer.GetAddressOf()));
  // The clip is optional: if either object can't be created, the code is drawn without it. The
  // same flag guards PopLayer, as a push and its pop must match.
  if (clipped) {
    const D2D1_LAYER_PARAMETERS parameters = D2D1::LayerParameters(clip.Get(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    target->PushLayer(&parameters, layer.Get());
  }
  const D2D1_ANTIALIAS_MODE previous = target->GetAntialiasMode();
  target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  // Added on each side whatever the module size, so two adjacent modules share a strip 0.4 wide.
  constexpr float kGrow = 0.2f;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (InFinder(x, y, n) || !QrSymbolModule(&symbol, x, y)) continue;
      const D2D1_RECT_F module{ox + x * m - kGrow, oy + y * m - kGrow, ox + (x + 1) * m + kGrow, oy + (y + 1) * m + kGrow};
      target->FillRectangle(&module, brush.Get());
    }
  }
  struct Finder {
    int column;
    int row;
    int corner;
  };
  const Finder finders[3] = {{0, 0, 0}, {n - 7, 0, 1}, {0, n - 7, 2}};
  for (const Finder& finder : finders) {
    const float fx = ox + finder.column * m;
    const float fy = oy + finder.row * m;
    // A stroke is centred on its path, so a path from 0.5 to 6.5 modules drawn m wide covers
    // modules 0 and 6 and leaves 1 to 5 open. The centre fills 2 to 4, with one light module
    // around it. Writing through GetAddressOf stores the returned pointer without an AddRef, so
    // the ComPtr releases that one reference.
    ComPtr<ID2D1PathGeometry> ring;
    *ring.GetAddressOf() =
        RoundedSideRectGeometry(fx + 0.5f * m, fy + 0.5f * m, fx + 6.5f * m, fy + 6.5f * m, finder.corner, 2 * m);
    if (ring) target->DrawGeometry(ring.Get(), brush.Get(), m, nullptr);
    ComPtr<ID2D1PathGeometry> centre;
    *centre.GetAddressOf() = RoundedSideRectGeometry(fx + 2 * m, fy + 2 * m, fx + 5 * m, fy + 5 * m, finder.corner, m);
    if (centre) target->FillGeometry(centre.Get(), brush.Get(), nullptr);
  }
  target->SetAntialiasMode(previous);
  if (clipped) target->PopLayer();
}

}  // namespace brindle
