// Between SendInput's Windows side and its XTest back end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle::platform {

struct XInputEvent {
  enum class Kind {
    kRelativeMotion,  // by (x, y) pixels
    kAbsoluteMotion,  // to (x, y) in 0..65535 across the root window
    kButton,          // X button `button` pressed or released
    kScanKey,         // Set-1 `scanCode` (bit 7 E0) pressed or released
    kPauseKey,        // the Pause key pressed or released
    kCodePoint,       // the character `codePoint` typed (pressed and released)
  };
  Kind kind = Kind::kRelativeMotion;
  int x = 0;
  int y = 0;
  int button = 0;
  std::uint8_t scanCode = 0;
  std::uint32_t codePoint = 0;
  bool down = false;
};

// Inserts the events in order on one X display with one flush at the end; false when the display
// cannot be reached or has no XTest.
bool InjectXInput(const std::string& display, const std::vector<XInputEvent>& events);

}  // namespace brindle::platform
