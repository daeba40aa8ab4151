/*
 * Paints a popup area off screen and shows it in one blit. Each call creates and frees its own
 * memory DC and 32-bit bitmap, while the render target is shared and is bound anew to the current
 * bitmap.
 */
#include "panel/popups/popup_canvas.h"

#include "panel/drawing/drawing_resources.h"

namespace brindle {

void DrawBuffered(HDC target, const RECT& rect, const std::function<void(float width, float height)>& draw) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  ID2D1DCRenderTarget* canvas = Drawing().dcTarget;
  if (target == nullptr || canvas == nullptr || width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(target);
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, with its first row at the top.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const RECT whole{0, 0, width, height};
    if (SUCCEEDED(canvas->BindDC(memory, &whole))) {
      canvas->BeginDraw();
      draw(static_cast<float>(width), static_cast<float>(height));
      // EndDraw has to come before BitBlt, as it completes the drawing into the bitmap.
      canvas->EndDraw(nullptr, nullptr);
      BitBlt(target, rect.left, rect.top, width, height, memory, 0, 0, SRCCOPY);
    }
    // A bitmap can't be deleted while it is selected into a DC, so the earlier object goes back
    // first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
}

}  // namespace brindle
