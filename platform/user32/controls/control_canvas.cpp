/*
 * Gives a control an off-screen cairo image to paint and lays out its text with Pango. The
 * constructor makes the surface, the cairo context and the DC in that order and stops at the first
 * failure, so callers check ok() before drawing. Drawing through cairo and through the DC lands in
 * the same pixels, and Present then hands them to the window. DrawControlText and CaretOffsets
 * build their layouts the same way, so measured caret positions agree with the text as drawn.
 */
#include "platform/user32/controls/control_canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <vector>

#include "platform/base/utf_conversion.h"
#include "platform/d2d1/hwnd_presenter.h"
#include "platform/gdi32/gdi_objects.h"
#include "platform/user32/winuser_client_area.h"

namespace brindle::platform {
namespace {

// The system's message font, Segoe UI 9 pt at 96 DPI, when no font was set.
PangoFontDescription* FontDescriptionOf(HFONT font) {
  // Returns a new description that the caller frees.
  FontDescription description;
  if (font == nullptr || !FontOf(font, description)) description = {u"Segoe UI", -12, 400, false};
  PangoFontDescription* pango = pango_font_description_new();
  const std::string face = description.face.empty() ? std::string("Segoe UI") : Utf16ToUtf8(description.face);
  pango_font_description_set_family(pango, face.c_str());
  // A negative height is the em size in pixels; a positive one the cell, about 1.2 em.
  const int pixels = description.height < 0 ? -description.height
                     : description.height > 0 ? std::max(1, description.height * 5 / 6)
                                              : 12;
  // Pango counts in units of 1/PANGO_SCALE pixel. A height of -12 gives 12 pixels, a cell height
  // of 18 gives 18 * 5 / 6 = 15, and 0 gives 12.
  pango_font_description_set_absolute_size(pango, pixels * PANGO_SCALE);
  // Windows and Pango share the numeric weight scale, 400 being normal and 700 bold.
  pango_font_description_set_weight(pango, static_cast<PangoWeight>(description.weight));
  if (description.italic) pango_font_description_set_style(pango, PANGO_STYLE_ITALIC);
  return pango;
}

// The caller owns the layout and releases it with g_object_unref. Pango copies the description, so
// it can be freed here at once.
PangoLayout* LayoutOf(cairo_t* cairo, HFONT font, const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(cairo);
  PangoFontDescription* description = FontDescriptionOf(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace

ControlCanvas::ControlCanvas(HWND window) : window_(window) {
  RECT client{};
  // An empty client area, as of a minimised window, leaves the canvas unusable and `cairo_` null.
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
  width_ = client.right;
  height_ = client.bottom;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  // A failed create still returns a surface object, so it stays in `surface_` for the destructor
  // to release.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
  cairo_ = cairo_create(surface_);
  dc_ = CreateDcOverPixels({cairo_image_surface_get_data(surface_), width_, height_,
                            cairo_image_surface_get_stride(surface_)});
}

ControlCanvas::~ControlCanvas() {
  // The DC points into the surface's memory and goes first; the surface goes last.
  if (dc_ != nullptr) DeleteDC(dc_);
  if (cairo_ != nullptr) cairo_destroy(cairo_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void ControlCanvas::Present() {
  if (cairo_ == nullptr) return;
  // Completes cairo's pending drawing before the pixels are read.
  cairo_surface_flush(surface_);
  PresentToWindow(window_, surface_);
}

void SetSourceColor(cairo_t* cairo, COLORREF color) {
  cairo_set_source_rgb(cairo, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

int DrawControlText(cairo_t* cairo, HFONT font, const std::u16string& text, const RECT& rect, COLORREF color,
                    int align) {
  PangoLayout* layout = LayoutOf(cairo, font, Utf16ToUtf8(text));
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // Centring 31 pixels of text in 75 starts it at 22. Nothing is clipped to the rectangle: 30
  // pixels in 20 start at -5.
  const int x = align == 1 ? rect.left + (rect.right - rect.left - width) / 2 : rect.left;
  const int y = rect.top + (rect.bottom - rect.top - height) / 2;
  SetSourceColor(cairo, color);
  cairo_move_to(cairo, x, y);
  pango_cairo_show_layout(cairo, layout);
  g_object_unref(layout);
  return width;
}

std::vector<int> CaretOffsets(cairo_t* cairo, HFONT font, const std::u16string& text) {
  std::vector<int> offsets(text.size() + 1, 0);
  for (std::size_t i = 1; i <= text.size(); ++i) {
    // Measures whole prefixes instead of adding up single characters, so kerning counts. "ab"
    // yields 0, the width of "a" and the width of "ab"; the work grows with the square of the
    // length.
    PangoLayout* layout = LayoutOf(cairo, font, Utf16ToUtf8(text.substr(0, i)));
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    offsets[i] = width;
  }
  return offsets;
}

}  // namespace brindle::platform
