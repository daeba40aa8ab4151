// Installing the virtual display driver (the outside MttVDD driver) from a staged package:
// "--install-vdd", which needs administrator rights, inside an elevated host, or started with
// the administrator's approval from the panel. All calls block (a download, tar, pnputil and a
// wait of up to 18 s for the display).
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"
#include "setup/vdd/vdd_stage.h"

namespace brindle {

// The exit codes of "--install-vdd".
enum VddInstallExit : int {
  kVddInstalled = 0,          // and, when asked, the virtual display appeared at the size
  kVddUsage = 2,              // no driver folder given
  kVddNoPackage = 3,          // the folder holds no MttVDD.inf, or no package that passes its checks
  kVddSettingsFailed = 4,     // the driver's settings file could not be written
  kVddDeviceFailed = 5,       // the device node could not be created or the driver not bound to it
  kVddModeNotApplied = 6,     // installed, but the display did not appear at the requested mode
};

struct VddInstallResult {
  bool installed = false;
  bool cancelled = false;  // the user refused the administrator's approval
  std::string message;
};

// "--install-vdd" <driver folder> ["1" [<width> <height>]]: args[0] is "--install-vdd". Installs a
// copy of the folder's INF, DLL and catalog made in a fresh protected folder and checked again
// there, so nothing an unelevated process can change between the checks and the install is
// installed.
int RunInstallVdd(const std::vector<std::u16string>& args);

// The root-enumerated "Root\MttVDD" device of the display class with the INF's driver bound to
// it; true at once when the driver is installed already. A node whose driver could not be bound
// is removed again.
bool CreateVddDeviceNode(const std::u16string& infPath);

// In an elevated host (the route that adds a virtual display): downloads, checks and installs the
// driver with a display of that size. `manifestUrl` empty: the default update manifest.
VddInstallResult InstallVddInProcess(int width, int height, const std::u16string& manifestUrl = {});

// From the unelevated panel: downloads and checks the driver, then runs Brindle.exe beside this
// program with "--install-vdd" and the administrator's approval, for a 1920 x 1080 display.
VddInstallResult InstallVddElevated(HWND owner, const VddPhaseCallback& phase, const std::u16string& manifestUrl = {});

}  // namespace brindle
