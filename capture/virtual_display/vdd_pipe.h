// The driver's control pipe, "\\.\pipe\MTTVirtualDisplayPipe": one UTF-16LE message per command,
// its terminating NUL included; no reply is read.
#pragma once

#include <string>

namespace brindle {

inline constexpr char16_t kVddPipeName[] = u"\\\\.\\pipe\\MTTVirtualDisplayPipe";

// Up to 3 attempts; true once a write went through. A missing or busy pipe waits 200 ms before
// the next attempt, a failed write tries again at once.
bool SendVddPipeCommand(const std::u16string& command);

}  // namespace brindle
