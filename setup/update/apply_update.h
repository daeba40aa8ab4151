// The "--apply-update" mode: a copy of the old program ("Brindle-updater.exe") waits for the old
// program to go, copies the unpacked new files over it and starts it again. It coordinates with
// the old program only through WM_CLOSE, the process list and the service control manager.
#pragma once

#include <string>
#include <vector>

namespace brindle {

// args[0] is "--apply-update", then the new files' folder, the program folder, "1" to open the
// panel afterwards, and a process id to wait for (0: none). Exit code 0 when every file was
// copied; 1 for too few arguments or a file that could not be copied (the program is restarted
// all the same).
int RunApplyUpdate(const std::vector<std::u16string>& args);

void WaitForProcessExit(unsigned long pid);
// Waits (at most 15 s) until no other "Brindle.exe" or "Brindle.Panel.exe" runs from `folder`.
void WaitForInstancesInDir(const std::u16string& folder);
// True when the service "Brindle" was running and was told to stop.
bool StopServiceForUpdate();
void StartServiceAfterUpdate();
// Copies every file of `source` into `target`, never through a link; true when all were copied.
bool CopyDirectoryTree(const std::u16string& source, const std::u16string& target);

}  // namespace brindle
