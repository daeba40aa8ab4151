// The setup window's operation, on a thread of its own: install or uninstall here when the
// process is elevated, else through an elevated copy of the program.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// The window's message with the result: wParam 1 or 0, lParam a heap std::u16string with the
// error (or null), owned by the window from then on.
inline constexpr UINT kSetupResultMessage = WM_APP + 1;

struct SetupRequest {
  HWND window = nullptr;
  bool isUninstall = false;
  std::u16string installDir;
  bool remoteUnlock = true;
  bool desktopShortcut = false;
};

// The thread body; it reports only through kSetupResultMessage.
void RunSetupWorker(SetupRequest request);

// How a start of the elevated copy went.
struct ElevatedRun {
  bool started = false;    // ShellExecuteExW succeeded.
  bool cancelled = false;  // It failed because the user refused the approval prompt.
  bool handle = false;     // A process handle came back, so the exit code is known.
  DWORD exitCode = 1;      // 259 (STILL_ACTIVE) when the wait ended first.
};
// Starts this program with "runas" and `parameters` and waits for it (SetupOptions'
// elevatedWaitMs).
ElevatedRun RunElevatedCopy(HWND owner, const std::u16string& parameters);

// "--setup --parent-pid <this process>", with the setup program and payload folder when set.
std::u16string ElevatedSetupParameters();

}  // namespace brindle
