// Where the calling thread stands against the desktop that receives input. The capture worker
// asks it to tell a changed desktop (restart on the new one) from a plain failure.
#pragma once

#include <cstdint>

namespace brindle {

struct InputDesktopState {
  bool sameDesktop = false;       // the thread is on the input desktop
  bool differentDesktop = false;  // both names known and they differ
  bool secureDesktop = false;     // the input desktop is not "Default"
  std::uint32_t error = 0;        // 0, or the Win32 error that kept the names unknown
};

InputDesktopState GetInputDesktopState();

}  // namespace brindle
