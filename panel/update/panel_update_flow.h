// The panel's update flow: checks and installs asked of the host over its API, their workers,
// and the three messages that bring results, phases and progress back to the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/windef.h"
#include "setup/update/update_apply.h"
#include "setup/update/update_manifest.h"

namespace brindle {

// Nothing while a check or an installation runs.
void StartPanelUpdateCheck(bool explicitCheck);
// Nothing while an installation runs; shows "downloading" at once.
void StartPanelUpdateInstall();

// WM_APP+6 for a phase (0 download, 1 verify, 2 install) and for the download's progress.
void PostUpdatePhase(HWND window, int phase);
void PostUpdateProgress(HWND window, double fraction);

// What the install worker is handed: the update a check of the panel's own remembered, if any.
struct PanelInstallRequest {
  std::optional<UpdateInfo> remembered;
  std::string language;
  std::uint32_t panelPid = 0;
};

// The thread bodies; each posts exactly one result (freed when the window is gone). Without a
// host they do the work themselves, as the host would.
void PanelUpdateCheckWorker(HWND window, std::string language, bool explicitCheck, std::string skippedVersion);
void PanelUpdateInstallWorker(HWND window, PanelInstallRequest request);

// WM_APP+5, +6 and +7; takes the record in lParam.
LRESULT OnPanelUpdateMessage(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace brindle
