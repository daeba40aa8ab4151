// Whether the program runs in this session: the host or the tray holds its mutex, or the tray's
// window exists.
#pragma once

namespace brindle {

// The named mutex exists: OpenMutexW succeeds, or is refused (someone else's mutex exists too).
bool MutexExists(const char16_t* name);
// "Local\Brindle.Host", "Local\Brindle.Tray" or a window of class "BrindleHost".
bool IsAppInstanceRunning();

}  // namespace brindle
