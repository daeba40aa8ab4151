#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "platform/d2d1/hwnd_presenter.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {

void PresentToWindow(HWND window, cairo_surface_t* surface) {
  Display* display = x11::SharedDisplay("");
  if (display == nullptr || window == nullptr || surface == nullptr) return;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto* pixels = reinterpret_cast<char*>(cairo_image_surface_get_data(surface));
  x11::SharedDisplayLock hold(display);
  const int screen = DefaultScreen(display);
  // Premultiplied B8G8R8A8 rows are the 32-bit pixels of a 24-bit TrueColor visual as they are.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, pixels,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
  if (image == nullptr) return;
  XPutImage(display, static_cast<Window>(reinterpret_cast<std::uintptr_t>(window)), DefaultGC(display, screen), image,
            0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;  // the surface owns the pixels
  XDestroyImage(image);
  XFlush(display);
}

}  // namespace brindle::platform
