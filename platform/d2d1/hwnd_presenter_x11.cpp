// Frames go to the window through MIT-SHM when the server offers it (one shared segment per
// window, reused while the size stays), else as a plain XPutImage over the connection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/d2d1/hwnd_presenter.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

struct SharedImage {
  Display* display = nullptr;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
};

std::mutex imagesLock;
std::map<HWND, SharedImage>& Images() {
  static auto* images = new std::map<HWND, SharedImage>();
  return *images;
}

void Destroy(SharedImage& shared) {
  if (shared.image == nullptr) return;
  {
    x11::SharedDisplayLock lock(shared.display);
    x11::XErrorTrap trap(shared.display);
    XShmDetach(shared.display, &shared.segment);
    XSync(shared.display, False);
  }
  shared.image->data = nullptr;
  XDestroyImage(shared.image);
  shmdt(shared.segment.shmaddr);
  shared = SharedImage{};
}

// A shared image of that size on the display, or false when the server has no MIT-SHM or the
// segment cannot be made or attached. Called with the display locked.
bool MakeShared(Display* display, int width, int height, SharedImage& shared) {
  if (!XShmQueryExtension(display)) return false;
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr, &shared.segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return false;
  shared.segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (shared.segment.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  shared.segment.shmaddr = image->data = static_cast<char*>(shmat(shared.segment.shmid, nullptr, 0));
  // Marked for removal at once: it goes away with the last detach, even if the process dies.
  shmctl(shared.segment.shmid, IPC_RMID, nullptr);
  if (shared.segment.shmaddr == reinterpret_cast<char*>(-1)) {
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  shared.segment.readOnly = True;
  x11::XErrorTrap trap(display);
  const bool attached = XShmAttach(display, &shared.segment) != 0;
  if (trap.Failed() || !attached) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shared.segment.shmaddr);
    return false;
  }
  shared.display = display;
  shared.image = image;
  return true;
}

void PutPlain(Display* display, Window window, char* pixels, int width, int height, int stride) {
  const int screen = DefaultScreen(display);
  // Premultiplied B8G8R8A8 rows are the 32-bit pixels of a 24-bit TrueColor visual as they are.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, pixels,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
  if (image == nullptr) return;
  XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  image->data = nullptr;  // the surface owns the pixels
  XDestroyImage(image);
  XFlush(display);
}

}  // namespace

void PresentToWindow(HWND window, cairo_surface_t* surface) {
  Display* display = x11::SharedDisplay(x11::ConsoleDisplayName());
  if (display == nullptr || window == nullptr || surface == nullptr) return;
  x11::InstallXErrorHandler();
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto* pixels = reinterpret_cast<char*>(cairo_image_surface_get_data(surface));
  const auto xWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(window));

  std::lock_guard<std::mutex> hold(imagesLock);
  SharedImage& shared = Images()[window];
  if (shared.image != nullptr && (shared.display != display || shared.image->width != width ||
                                  shared.image->height != height)) {
    Destroy(shared);
  }
  x11::SharedDisplayLock lock(display);
  x11::XErrorTrap trap(display);
  if (shared.image == nullptr && !MakeShared(display, width, height, shared)) {
    PutPlain(display, xWindow, pixels, width, height, stride);
    return;
  }
  for (int row = 0; row < height; ++row) {
    std::memcpy(shared.image->data + static_cast<std::size_t>(row) * shared.image->bytes_per_line,
                pixels + static_cast<std::size_t>(row) * stride, static_cast<std::size_t>(width) * 4);
  }
  XShmPutImage(display, xWindow, DefaultGC(display, DefaultScreen(display)), shared.image, 0, 0, 0, 0,
               static_cast<unsigned>(width), static_cast<unsigned>(height), False);
  // The segment is written again by the next frame: wait until the server has read it.
  XSync(display, False);
}

void ForgetWindowPresenter(HWND window) {
  std::lock_guard<std::mutex> hold(imagesLock);
  auto it = Images().find(window);
  if (it == Images().end()) return;
  Destroy(it->second);
  Images().erase(it);
}

}  // namespace brindle::platform
