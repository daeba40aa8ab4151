// The driver installation behind the virtual-display dialog, on a thread of its own: it reports
// each phase (WM_APP+9) and its result (WM_APP+10) to the panel window.
#pragma once

#include <functional>
#include <string>

#include "platform/windows.h"
#include "setup/vdd/vdd_install.h"

namespace brindle {

struct VddInstallJob {
  HWND panel;
  HWND dialog;  // owner of the administrator's approval prompt
};

// Thread body: runs the installer, then posts the heap result to the panel (freed here when the
// post fails).
void VddInstallWorker(VddInstallJob job);
// The installer's phase callback, bound to the panel window: "downloading" 0, "verifying" 1,
// anything else ("installing") 2.
void PostVddPhase(HWND panel, const std::string& phase);

// The installer the worker runs: InstallVddElevated, unless a test put its own in place (an empty
// function puts the real one back). Set before a worker starts.
using VddInstaller = std::function<VddInstallResult(HWND owner, const VddPhaseCallback& phase)>;
void SetVddInstallerForTesting(VddInstaller installer);

}  // namespace brindle
