// GrabScreenRect over XShmGetImage into a per-thread segment, or XGetImage where the server has
// no MIT-SHM. The segment is marked for removal as soon as both sides have attached.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <memory>

#include "platform/gdi32/screen_grab.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"

namespace brindle::platform {
namespace {

// One segment per display the thread grabs from, as large as its largest grab so far.
class ThreadSegment {
 public:
  ThreadSegment(Display* display, int width, int height) : display_(display), displayId_(x11::ThreadDisplayId(display)) {
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                             &info_, width, height);
    if (image_ == nullptr || image_->bits_per_pixel != 32) return;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    void* address = shmat(info_.shmid, nullptr, 0);
    if (address != reinterpret_cast<void*>(-1)) {
      info_.shmaddr = image_->data = static_cast<char*>(address);
      x11::XErrorTrap trap(display);
      XShmAttach(display, &info_);
      attached_ = !trap.Failed();
    }
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ThreadSegment() {
    // A connection that was closed took the server's side of the segment with it.
    if (attached_ && x11::ThreadDisplayId(display_) == displayId_) {
      x11::XErrorTrap trap(display_);
      XShmDetach(display_, &info_);
      trap.Failed();
    }
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
  }
  ThreadSegment(const ThreadSegment&) = delete;
  ThreadSegment& operator=(const ThreadSegment&) = delete;

  bool usable() const { return attached_; }
  bool Fits(Display* display, int width, int height) const {
    return display == display_ && x11::ThreadDisplayId(display) == displayId_ && image_ != nullptr &&
           image_->width == width && image_->height == height;
  }
  XImage* image() const { return image_; }

 private:
  Display* display_;
  std::uint64_t displayId_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

void CopyRows(const XImage* image, int width, int height, std::uint8_t* target, int stride) {
  for (int row = 0; row < height; ++row) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::size_t>(row) * image->bytes_per_line);
    auto* to = reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(row) * stride);
    for (int x = 0; x < width; ++x) to[x] = from[x] & 0x00FFFFFFu;
  }
}

// Asked without XShmQueryVersion, which prints a complaint on every call where it is missing.
bool HasShm(Display* display) {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) != 0;
}

}  // namespace

bool GrabScreenRect(const std::string& displayName, int x, int y, int width, int height, std::uint8_t* target,
                    int targetStride) {
  Display* display = x11::ThreadDisplay(displayName);
  if (display == nullptr || width <= 0 || height <= 0) return false;
  x11::InstallXErrorHandler();
  const Window root = DefaultRootWindow(display);
  if (HasShm(display)) {
    thread_local std::map<std::string, std::unique_ptr<ThreadSegment>> segments;
    auto& segment = segments[displayName];
    if (!segment || !segment->Fits(display, width, height)) {
      segment.reset();
      segment = std::make_unique<ThreadSegment>(display, width, height);
    }
    if (segment->usable()) {
      x11::XErrorTrap trap(display);
      XShmGetImage(display, root, segment->image(), x, y, AllPlanes);
      if (trap.Failed()) return false;
      CopyRows(segment->image(), width, height, target, targetStride);
      return true;
    }
  }
  x11::XErrorTrap trap(display);
  XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  const bool failed = trap.Failed();
  if (image == nullptr || failed || image->bits_per_pixel != 32) {
    if (image != nullptr) XDestroyImage(image);
    return false;
  }
  CopyRows(image, width, height, target, targetStride);
  XDestroyImage(image);
  return true;
}

}  // namespace brindle::platform
