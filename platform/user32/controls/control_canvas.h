// What the system's controls draw on: an image of the window's client area with a DC over its
// pixels (for WM_DRAWITEM and the WM_CTLCOLOR* answers), put to the X window when done.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/gdi32/wingdi.h"
#include "platform/user32/winuser_window.h"

namespace brindle::platform {

class ControlCanvas {
 public:
  explicit ControlCanvas(HWND window);
  ~ControlCanvas();
  ControlCanvas(const ControlCanvas&) = delete;
  ControlCanvas& operator=(const ControlCanvas&) = delete;

  bool ok() const { return cairo_ != nullptr; }
  HDC dc() const { return dc_; }
  cairo_t* cairo() const { return cairo_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Sends the pixels to the window.
  void Present();

 private:
  HWND window_;
  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
  HDC dc_ = nullptr;
};

void SetSourceColor(cairo_t* cairo, COLORREF color);
// One line of text in the DC's font (or the system's message font), vertically centred in the
// rectangle; `align` 0 left, 1 centre. Returns the text's width in pixels.
int DrawControlText(cairo_t* cairo, HFONT font, const std::u16string& text, const RECT& rect, COLORREF color,
                    int align);
// The x offsets (pixels from the text's start) of every caret position of the text, size + 1.
std::vector<int> CaretOffsets(cairo_t* cairo, HFONT font, const std::u16string& text);

}  // namespace brindle::platform
