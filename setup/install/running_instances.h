// Every running copy of the program, stopped before its files are replaced or removed.
#pragma once

namespace brindle {

// The Remote Unlock service "Brindle" answers a status query.
bool IsUnlockServiceInstalled();
// Closes the panel and the tray windows, stops the service (up to 30 polls 200 ms apart) and ends
// every process named "Brindle.exe" or "Brindle.Panel.exe" except this one and the waiting setup
// process (SetupOptions' parentPid), waiting up to 3 s for each; then pauses 250 ms. Only
// processes this one may end go: another user's refuse it.
void StopRunningInstances();

}  // namespace brindle
