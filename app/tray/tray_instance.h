// One tray per Windows session, and where the host runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows.h"

namespace brindle {

// A host of the service or of another session holds "Global\Brindle.Host" (also when this
// process may not open it).
bool IsGlobalHostRunning();
// Polls every 100 ms until a global host runs, the stop flag is set or the time is up.
void WaitForGlobalHost(std::uint32_t milliseconds);
// Closes the tray that runs now in this session (WM_CLOSE, waits up to 5 s).
void CloseOtherTray();
// The tray instance mutex, or null when another tray keeps running (this process ends).
HANDLE AcquireTrayInstance(bool hostElsewhere, bool serviceEnabled, bool openPanel);
// Opens the panel: "Brindle.exe --panel", or "--panel " followed by the extra arguments.
void LaunchPanel(const std::u16string& extra = {});

}  // namespace brindle
