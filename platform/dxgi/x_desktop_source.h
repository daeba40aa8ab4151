// The X side of desktop duplication: one rectangle of an X display read into shared memory, and
// the events that say what changed since the last read. Used by one thread, through that
// thread's own connection (x11::ThreadDisplay).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/windef.h"

namespace brindle::platform {

enum class DesktopWait {
  kChanged,  // the rectangle was drawn to, or the pointer moved or changed
  kTimeout,
  kLost,  // RandR changed the screens, or the server went away
};

struct PointerState {
  POINT position{};  // virtual-desktop coordinates
  bool onRectangle = false;
  bool moved = false;  // or changed its image, since the last grab
};

class XDesktopSource {
 public:
  // Null when the display cannot be reached or lacks MIT-SHM, XDamage or XFixes.
  static std::unique_ptr<XDesktopSource> Open(const std::string& displayName, const RECT& rect);
  virtual ~XDesktopSource() = default;

  // The image: rows of rowPitch() bytes, B, G, R and a byte to ignore. Owned by `memoryOwner()`.
  virtual std::uint8_t* pixels() const = 0;
  virtual std::uint32_t rowPitch() const = 0;
  virtual std::shared_ptr<void> memoryOwner() const = 0;

  // Waits up to timeoutMs for a change of the rectangle or the pointer.
  virtual DesktopWait Wait(std::uint32_t timeoutMs) = 0;
  // Reads the rectangle into pixels(); false when the server refuses (the rectangle left the
  // screen) or is gone.
  virtual bool Grab() = 0;
  virtual PointerState Pointer() = 0;
  // Whether the rectangle was drawn to since the last grab (a change Wait reported may be the
  // pointer's alone).
  virtual bool Damaged() const = 0;
};

}  // namespace brindle::platform
