// The service's identity, and closing the tray before the service takes over hosting.
#pragma once

#include <string>

namespace brindle {

inline constexpr const char16_t* kServiceDisplayName = u"Brindle Remote Unlock Service";
inline constexpr const char16_t* kServiceDescription =
    u"Allows Brindle to stream and unlock the Windows lock screen and UAC prompts.";

// "<exe dir>\Brindle.exe" in quotes, then " --service".
std::u16string ServiceCommandLine();
// Asks the tray of this session to close and waits up to 3 s for its window to go.
void CloseTrayWindow();

}  // namespace brindle
