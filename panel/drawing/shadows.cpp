// Soft shadows: a rounded square's coverage blurred three times by a box filter, built once per
// scale and theme, drawn as nine slices stretched round any box.
#include <algorithm>
#include <cmath>
#include <vector>

#include "panel/drawing/painters.h"
#include "platform/windows.h"

namespace brindle {

// Keeps a running sum for each row and column, so the cost does not grow with k. `grid` and
// `scratch` must be separate and hold side x side values each. With k = 1 the row 0 0 3 0 0
// becomes 0 1 1 1 0.
void BoxBlurPass(float* grid, float* scratch, int side, int k) {
  const float window = static_cast<float>(2 * k + 1);
  const auto clampIndex = [side](int i) { return std::clamp(i, 0, side - 1); };
  for (int row = 0; row < side; ++row) {
    const float* in = grid + row * side;
    float* out = scratch + row * side;
    float sum = 0;
    for (int i = -k; i <= k; ++i) sum += in[clampIndex(i)];
    for (int x = 0; x < side; ++x) {
      out[x] = sum / window;
      // Slides the window one cell on. Clamped indices repeat the border cell, so the window has
      // 2k + 1 cells at the edges too.
      sum += in[clampIndex(x + k + 1)] - in[clampIndex(x - k)];
    }
  }
  for (int column = 0; column < side; ++column) {
    float sum = 0;
    for (int i = -k; i <= k; ++i) sum += scratch[clampIndex(i) * side + column];
    for (int y = 0; y < side; ++y) {
      grid[y * side + column] = sum / window;
      sum += scratch[clampIndex(y + k + 1) * side + column] - scratch[clampIndex(y - k) * side + column];
    }
  }
}

ID2D1Bitmap* MakeShadowBitmap(int radius, int blur, COLORREF colour, float alpha) {
  ID2D1HwndRenderTarget* target = Drawing().panelTarget;
  if (target == nullptr || blur <= 0) return nullptr;
  // A core of 8 pixels, the radius on both sides of it, and a margin of 2 x blur + 2 all round.
  // Radius 14 and blur 7 give 68, with the core from 30 to 38. DrawShadow relies on this layout.
  const int side = 2 * radius + 4 * blur + 12;
  std::vector<float> grid(static_cast<std::size_t>(side) * side);
  std::vector<float> scratch(grid.size());
  const float lo = static_cast<float>(radius + 2 * blur + 2);
  const float hi = static_cast<float>(radius + 2 * blur + 10);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const float x = column + 0.5f;
      const float y = row + 0.5f;
      const float dx = std::max({lo - x, 0.0f, x - hi});
      const float dy = std::max({lo - y, 0.0f, y - hi});
      // Distance from the core less the radius: negative inside the rounded square, 0 on its edge.
      // The next line turns it into coverage with a ramp one pixel wide, so the edge itself counts
      // as 0.5.
      const float d = std::sqrt(dx * dx + dy * dy) - static_cast<float>(radius);
      grid[row * side + column] = d <= -0.5f ? 1.0f : d < 0.5f ? 0.5f - d : 0.0f;
    }
  }
  // Three passes spread the shape by 3k pixels, which stays within the margin: blur 7 gives k = 4,
  // so 12 of 16 pixels.
  const int k = std::max(1, static_cast<int>(std::lround(0.58 * blur)));
  for (int pass = 0; pass < 3; ++pass) BoxBlurPass(grid.data(), scratch.data(), side, k);

  std::vector<BYTE> pixels(grid.size() * 4);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // Each colour channel is multiplied by the same v that becomes alpha, as the premultiplied
    // format requires; the byte order is blue, green, red, alpha.
    const float v = std::clamp(alpha * grid[i], 0.0f, 1.0f);
    pixels[i * 4 + 0] = static_cast<BYTE>(std::lround(v * GetBValue(colour)));
    pixels[i * 4 + 1] = static_cast<BYTE>(std::lround(v * GetGValue(colour)));
    pixels[i * 4 + 2] = static_cast<BYTE>(std::lround(v * GetRValue(colour)));
    pixels[i * 4 + 3] = static_cast<BYTE>(std::lround(v * 255));
  }
  const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
  ID2D1Bitmap* bitmap = nullptr;
  if (FAILED(target->CreateBitmap(D2D1::SizeU(side, side), pixels.data(), static_cast<UINT32>(side * 4), properties,
                                  &bitmap))) {
    return nullptr;
  }
  return bitmap;
}

ID2D1Bitmap* Shadow(ShadowId id) { return Drawing().shadows[static_cast<int>(id)]; }

void RebuildShadowCache() {
  DrawingResources& resources = Drawing();
  if (Theme().highContrast || resources.panelTarget == nullptr) return;
  // The product is enough as a key because ScaleDip uses nothing else: 96 dpi at 150 percent and
  // 144 dpi at 100 give the same sizes.
  const int key = Dpi() * TextScale();
  const bool dark = Theme().dark;
  // The key does not cover the panel target, so a replaced target gets new bitmaps only if the
  // card's entry was cleared.
  if (Shadow(ShadowId::ShadowCard) != nullptr && key == resources.shadowKeyScale && dark == resources.shadowKeyDark) {
    return;
  }
  struct Spec {
    int radius;
    int blur;
    COLORREF colour;
    float light;
    float dark;
  };
  // In the order of ShadowId, which indexes the result. The minimum blur keeps MakeShadowBitmap
  // from refusing a small one.
  const Spec specs[kShadowCount] = {
      {ScaleDip(14), std::max(4, ScaleDip(7)), RGB(0, 0, 0), 0.055f, 0.30f},
      {ScaleDip(9), std::max(3, ScaleDip(5)), Palette(PaletteRole::Accent), 0.20f, 0.26f},
      {ScaleDip(9), std::max(3, ScaleDip(5)), Palette(PaletteRole::Success), 0.20f, 0.28f},
      {ScaleDip(8), std::max(3, ScaleDip(4)), Palette(PaletteRole::Accent), 0.18f, 0.24f},
  };
  for (int i = 0; i < kShadowCount; ++i) {
    if (resources.shadows[i] != nullptr) resources.shadows[i]->Release();
    resources.shadows[i] = MakeShadowBitmap(specs[i].radius, specs[i].blur, specs[i].colour, dark ? specs[i].dark : specs[i].light);
  }
  resources.shadowKeyScale = key;
  resources.shadowKeyDark = dark;
}

// `radius` and `blur` must be the pixel values the bitmap was built with, since the slices are cut
// from them. The corners keep their size while the edges and the middle stretch.
void DrawShadow(ID2D1Bitmap* bitmap, float x, float y, float w, float h, float radius, float blur, float offsetY) {
  ID2D1RenderTarget* target = CurrentRenderTarget();
  if (Theme().highContrast || bitmap == nullptr || target == nullptr) return;
  const float pad = 2 * blur + 2;
  const float k = radius + pad + 2;
  const float side = static_cast<float>(bitmap->GetPixelSize().width);
  const float left = x - pad;
  const float right = x + w + pad;
  const float top = y - pad + offsetY;
  const float bottom = y + h + pad + offsetY;
  const float centreX = (left + right) / 2;
  const float centreY = (top + bottom) / 2;
  // A box narrower than 2 x radius + 4 has no room for both corners, so they meet at the centre
  // and are squeezed. The middle column then has no width and is skipped below.
  const float columns[4] = {left, std::min(left + k, centreX), std::max(right - k, centreX), right};
  const float rows[4] = {top, std::min(top + k, centreY), std::max(bottom - k, centreY), bottom};
  const float source[4] = {0, k, side - k, side};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const D2D1_RECT_F destination{columns[column], rows[row], columns[column + 1], rows[row + 1]};
      if (destination.right - destination.left <= 0 || destination.bottom - destination.top <= 0) continue;
      const D2D1_RECT_F slice{source[column], source[row], source[column + 1], source[row + 1]};
      target->DrawBitmap(bitmap, &destination, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &slice);
    }
  }
}

}  // namespace brindle
