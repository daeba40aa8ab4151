// GrabScreenRect over XShmGetImage into an image kept per thread and display, or XGetImage where
// the server has no MIT-SHM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <memory>

#include "platform/gdi32/screen_grab.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"
#include "platform/x11/x_shm_image.h"

namespace brindle::platform {
namespace {

// The fourth byte of an X image is undefined; GDI leaves it 0.
void CopyRows(const std::uint8_t* source, std::size_t sourcePitch, int width, int height, std::uint8_t* target,
              int stride) {
  for (int row = 0; row < height; ++row) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(source + row * sourcePitch);
    auto* to = reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(row) * stride);
    for (int x = 0; x < width; ++x) to[x] = from[x] & 0x00FFFFFFu;
  }
}

}  // namespace

bool GrabScreenRect(const std::string& displayName, int x, int y, int width, int height, std::uint8_t* target,
                    int targetStride) {
  Display* display = x11::ThreadDisplay(displayName);
  if (display == nullptr || width <= 0 || height <= 0) return false;
  x11::InstallXErrorHandler();
  if (x11::HasShm(display)) {
    // Kept after the thread's connections are (constructed later, so destroyed first).
    thread_local std::map<std::string, std::unique_ptr<x11::ShmImage>> images;
    auto& image = images[displayName];
    if (!image || !image->Fits(display, width, height)) {
      image.reset();
      image = x11::ShmImage::Create(display, width, height);
    }
    if (image) {
      if (!image->GrabRoot(x, y)) return false;
      CopyRows(image->pixels(), image->rowPitch(), width, height, target, targetStride);
      return true;
    }
  }
  x11::XErrorTrap trap(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  const bool failed = trap.Failed();
  if (image == nullptr || failed || image->bits_per_pixel != 32) {
    if (image != nullptr) XDestroyImage(image);
    return false;
  }
  CopyRows(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, width, height, target,
           targetStride);
  XDestroyImage(image);
  return true;
}

}  // namespace brindle::platform
