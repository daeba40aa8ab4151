// The panel's update flow: checks and installs asked of the host over its API, their workers,
// and the three messages that bring results, phases and progress back to the window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/windef.h"
#include "setup/update/update_manifest.h"

namespace brindle {

// What the install worker posts with WM_APP+7.
struct PanelUpdateOutcome {
  bool ok = false;
  std::string error;
};

// Nothing while a check or an installation runs.
void StartPanelUpdateCheck(bool explicitCheck);
// Nothing while an installation runs; shows "downloading" at once.
void StartPanelUpdateInstall();

// WM_APP+6 for a phase (0 download, 1 verify, 2 install) and for the download's progress.
void PostUpdatePhase(HWND window, int phase);
void PostUpdateProgress(HWND window, double fraction);

// The thread bodies; each posts exactly one result (freed when the window is gone).
void PanelUpdateCheckWorker(HWND window, bool explicitCheck);
void PanelUpdateInstallWorker(HWND window, std::uint32_t panelPid);

// WM_APP+5, +6 and +7; takes the record in lParam.
LRESULT OnPanelUpdateMessage(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace brindle
