// XDesktopSource over MIT-SHM (x_shm_image.h), XDamage, XFixes and RandR: XDamage reports
// drawing, XFixes pointer image changes, RandR configuration changes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/dxgi/x_desktop_source.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_error_trap.h"
#include "platform/x11/x_shm_image.h"

namespace brindle::platform {
namespace {

// XCheckIfEvent's predicate: `base` points to RandR's first event number.
Bool IsRandrEvent(Display*, XEvent* event, XPointer base) {
  const int first = *reinterpret_cast<const int*>(base);
  return event->type == first + RRScreenChangeNotify || event->type == first + RRNotify;
}

class X11DesktopSource final : public XDesktopSource {
 public:
  X11DesktopSource(Display* display, const RECT& rect)
      : display_(display), displayId_(x11::ThreadDisplayId(display)), rect_(rect) {}
  ~X11DesktopSource() override {
    if (!Connected()) return;  // the server and its side went away
    x11::XErrorTrap trap(display_);
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    if (region_ != 0) XFixesDestroyRegion(display_, region_);
    XRRSelectInput(display_, DefaultRootWindow(display_), 0);
    XFixesSelectCursorInput(display_, DefaultRootWindow(display_), 0);
    trap.Failed();
  }

  bool Start() {
    int damageEvent = 0, damageError = 0, fixesEvent = 0, fixesError = 0, rrEvent = 0, rrError = 0;
    if (!x11::HasShm(display_) ||
        !XDamageQueryExtension(display_, &damageEvent, &damageError) ||
        !XFixesQueryExtension(display_, &fixesEvent, &fixesError) || !XRRQueryExtension(display_, &rrEvent, &rrError)) {
      return false;
    }
    damageEvent_ = damageEvent;
    fixesEvent_ = fixesEvent;
    rrEvent_ = rrEvent;
    const int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
    image_ = std::shared_ptr<x11::ShmImage>(x11::ShmImage::Create(display_, width, height));
    if (!image_) return false;

    const Window root = DefaultRootWindow(display_);
    x11::XErrorTrap trap(display_);
    damage_ = XDamageCreate(display_, root, XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(display_, nullptr, 0);
    XFixesSelectCursorInput(display_, root, XFixesDisplayCursorNotifyMask);
    XRRSelectInput(display_, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    if (trap.Failed()) return false;
    // Selecting RandR input makes the server report at once every screen, CRTC and output change
    // this connection was not told of, and an earlier source on this thread's connection may have
    // left reports queued: they all describe the layout this source was opened at, or an older
    // one, and would lose it at once, over and over. Only changes from here on count.
    XSync(display_, False);
    XEvent event;
    while (XCheckIfEvent(display_, &event, &IsRandrEvent, reinterpret_cast<XPointer>(&rrEvent_))) {
    }
    return true;
  }

  std::uint8_t* pixels() const override { return image_->pixels(); }
  std::uint32_t rowPitch() const override { return image_->rowPitch(); }
  std::shared_ptr<void> memoryOwner() const override { return image_; }

  DesktopWait Wait(std::uint32_t timeoutMs) override {
    if (!Connected()) return DesktopWait::kLost;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (const DesktopWait seen = DrainEvents(); seen != DesktopWait::kTimeout) return seen;
      if (pointerChanged_ || PointerMovedSinceGrab()) return DesktopWait::kChanged;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return DesktopWait::kTimeout;
      // Short slices so that a pointer move, which sends no event, is seen too.
      pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
      poll(&descriptor, 1, static_cast<int>(std::min<long>(left.count(), 8)));
      if ((descriptor.revents & (POLLHUP | POLLERR)) != 0) return DesktopWait::kLost;
    }
  }

  // What was drawn before this grab is in it: the damage so far is dropped first.
  bool Grab() override {
    if (!Connected()) return false;
    XSync(display_, False);
    if (DrainEvents() == DesktopWait::kLost) return false;
    {
      x11::XErrorTrap trap(display_);
      XDamageSubtract(display_, damage_, 0, 0);
      trap.Failed();
    }
    damaged_ = false;
    return image_->GrabRoot(rect_.left, rect_.top);
  }

  PointerState Pointer() override {
    PointerState state;
    if (!Connected()) {
      state.position = reportedPointer_;
      return state;
    }
    state.position = QueryPointer();
    state.onRectangle = state.position.x >= rect_.left && state.position.x < rect_.right &&
                        state.position.y >= rect_.top && state.position.y < rect_.bottom;
    state.moved = pointerChanged_ || state.position.x != reportedPointer_.x || state.position.y != reportedPointer_.y;
    pointerChanged_ = false;
    reportedPointer_ = state.position;
    return state;
  }

  bool Damaged() const override { return damaged_; }

 private:
  // The connection is the opening thread's own: on any other thread, or once the thread gave it up
  // (it ended, and the connection may now be another thread's, or its server went away and the
  // thread's next request replaced it), the duplication is lost instead of speaking over it.
  bool Connected() const { return x11::ThreadDisplayId(display_) == displayId_; }

  POINT QueryPointer() {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    x11::XErrorTrap trap(display_);
    XQueryPointer(display_, DefaultRootWindow(display_), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    return POINT{rootX, rootY};
  }

  bool PointerMovedSinceGrab() {
    const POINT now = QueryPointer();
    return now.x != reportedPointer_.x || now.y != reportedPointer_.y;
  }

  // Handles the queued events; kChanged when one touched the rectangle or the pointer.
  DesktopWait DrainEvents() {
    DesktopWait result = DesktopWait::kTimeout;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damageEvent_ + XDamageNotify) {
        if (DamageTouchesRectangle()) {
          damaged_ = true;
          result = DesktopWait::kChanged;
        }
      } else if (event.type == fixesEvent_ + XFixesCursorNotify) {
        pointerChanged_ = true;
        result = DesktopWait::kChanged;
      } else if (event.type == rrEvent_ + RRScreenChangeNotify || event.type == rrEvent_ + RRNotify) {
        return DesktopWait::kLost;
      }
    }
    return result;
  }

  bool DamageTouchesRectangle() {
    x11::XErrorTrap trap(display_);
    XDamageSubtract(display_, damage_, 0, region_);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(display_, region_, &count, &bounds);
    bool touches = false;
    for (int i = 0; i < count && !touches; ++i) {
      touches = rects[i].x < rect_.right && rects[i].x + rects[i].width > rect_.left && rects[i].y < rect_.bottom &&
                rects[i].y + rects[i].height > rect_.top;
    }
    if (rects != nullptr) XFree(rects);
    return touches;
  }

  Display* display_;
  std::uint64_t displayId_;
  RECT rect_;
  std::shared_ptr<x11::ShmImage> image_;
  Damage damage_ = 0;
  XserverRegion region_ = 0;
  int damageEvent_ = 0, fixesEvent_ = 0, rrEvent_ = 0;
  bool pointerChanged_ = false;
  bool damaged_ = false;
  POINT reportedPointer_{-1, -1};
};

}  // namespace

std::unique_ptr<XDesktopSource> XDesktopSource::Open(const std::string& displayName, const RECT& rect) {
  Display* display = x11::ThreadDisplay(displayName);
  if (display == nullptr) return nullptr;
  x11::InstallXErrorHandler();
  auto source = std::make_unique<X11DesktopSource>(display, rect);
  if (!source->Start()) return nullptr;
  return source;
}

}  // namespace brindle::platform
