#include "platform/x11/x_shm_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x_error_trap.h"

namespace x11 {

struct ShmImage::Segment {
  Display* display = nullptr;
  std::uint64_t displayId = 0;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool attached = false;

  ~Segment() {
    if (attached && ThreadDisplayId(display) == displayId) {
      XErrorTrap trap(display);
      XShmDetach(display, &info);
      trap.Failed();
    }
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (info.shmaddr != nullptr) shmdt(info.shmaddr);
  }
};

bool HasShm(Display* display) {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) != 0;
}

std::unique_ptr<ShmImage> ShmImage::Create(Display* display, int width, int height) {
  if (display == nullptr || width <= 0 || height <= 0 || !HasShm(display)) return nullptr;
  InstallXErrorHandler();
  auto segment = std::make_unique<Segment>();
  segment->display = display;
  segment->displayId = ThreadDisplayId(display);
  const int screen = DefaultScreen(display);
  segment->image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                   nullptr, &segment->info, width, height);
  if (segment->image == nullptr || segment->image->bits_per_pixel != 32) return nullptr;
  segment->info.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(segment->image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (segment->info.shmid < 0) return nullptr;
  void* address = shmat(segment->info.shmid, nullptr, 0);
  if (address != reinterpret_cast<void*>(-1)) {
    segment->info.shmaddr = segment->image->data = static_cast<char*>(address);
    segment->info.readOnly = False;
    XErrorTrap trap(display);
    XShmAttach(display, &segment->info);
    segment->attached = !trap.Failed();  // waits for the server's attach
  }
  shmctl(segment->info.shmid, IPC_RMID, nullptr);
  if (!segment->attached) return nullptr;
  return std::unique_ptr<ShmImage>(new ShmImage(std::move(segment)));
}

ShmImage::ShmImage(std::unique_ptr<Segment> segment) : segment_(std::move(segment)) {}
ShmImage::~ShmImage() = default;

bool ShmImage::GrabRoot(int x, int y) {
  Display* display = segment_->display;
  if (ThreadDisplayId(display) != segment_->displayId) return false;
  XErrorTrap trap(display);
  XShmGetImage(display, DefaultRootWindow(display), segment_->image, x, y, AllPlanes);
  return !trap.Failed();
}

bool ShmImage::Fits(Display* display, int width, int height) const {
  return display == segment_->display && ThreadDisplayId(display) == segment_->displayId &&
         segment_->image->width == width && segment_->image->height == height;
}

std::uint8_t* ShmImage::pixels() const { return reinterpret_cast<std::uint8_t*>(segment_->image->data); }
std::uint32_t ShmImage::rowPitch() const { return static_cast<std::uint32_t>(segment_->image->bytes_per_line); }

}  // namespace x11
