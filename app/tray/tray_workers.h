// The tray's worker threads. They touch the window only by posting to it.
#pragma once

#include <cstdint>

#include "app/tray/tray_state.h"
#include "platform/windows.h"

namespace brindle {

struct TrayServiceStartArgs {
  bool openPanel = false;       // the start was not quiet
  bool serviceEnabled = false;  // IsServiceEnabled at start
  HWND trayWindow = nullptr;    // target of WM_APP+2
};

// Waits on TrayWakeEvent; without it, 100 ms steps until the stop flag or the time.
void TrayWait(std::uint32_t milliseconds);
// One GET "/api/status" on the local host; false leaves `status` as it was.
bool FetchTrayUpdateStatus(TrayUpdateStatus& status);
void TrayStatusPollThread();
// Runs the host in this process; its end closes the tray window.
void InProcessHostThread(int* exitCode, HWND trayWindow);
void TrayServiceStartThread(TrayServiceStartArgs args);

}  // namespace brindle
