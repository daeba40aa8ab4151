// "--install-vdd": prepares the driver's settings folder and file, adds the checked copy of the
// package to the driver store, creates the device and, when asked, waits for the display.
#include <algorithm>
#include <chrono>
#include <optional>

#include "capture/virtual_display/vdd_pipe.h"
#include "capture/virtual_display/vdd_settings_xml.h"
#include "capture/virtual_display/virtual_display_control.h"
#include "capture/virtual_display/virtual_display_devices.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/process_utilities.h"
#include "foundation/system/system_directory.h"
#include "setup/vdd/vdd_install.h"
#include "setup/vdd/vdd_package_copy.h"

namespace brindle {
namespace {

using std::chrono::milliseconds;

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr std::uint32_t kIcaclsWaitMs = 15000;
constexpr std::uint32_t kPnpUtilWaitMs = 45000;
// A new driver gets one reload more when its display did not come up by itself.
constexpr milliseconds kSecondWait{8000};

// The number a text begins with, as wcstol base 10 reads it (white space, a sign, digits); none
// without a digit. Saturates instead of overflowing.
std::optional<long> LeadingDecimal(const std::u16string& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return std::nullopt;
  long value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = std::min<long>(value * 10 + (text[at] - u'0'), 1L << 31);
  }
  return negative ? -value : value;
}

// Modify rights on the settings folder, inherited by its files and subfolders, for the account
// that installs: a host running with that account rewrites the settings file later.
void GrantSettingsFolder() {
  const std::u16string icacls = SystemProgramPath(u"icacls.exe");
  const std::u16string user = ProcessUserSidText();
  if (icacls.empty() || user.empty()) return;
  RunProcessAndWait(icacls, u"\"" + icacls + u"\" \"" + kVddSettingsFolder + u"\" /grant *" + user + u":(OI)(CI)M /Q",
                    kIcaclsWaitMs);
}

void AddToDriverStore(const std::u16string& inf) {
  const std::u16string pnputil = SystemProgramPath(u"pnputil.exe");
  if (pnputil.empty()) return;
  RunProcessAndWait(pnputil, u"\"" + pnputil + u"\" /add-driver \"" + inf + u"\" /install", kPnpUtilWaitMs);
}

bool IsVirtualDisplayAttached() { return !FindVirtualDisplayDevice(true).empty(); }

// After the device exists: the display at the size, with one more reload for a new driver.
bool WaitForInstalledDisplay(int width, int height, bool installedBefore) {
  const bool attachedBefore = IsVirtualDisplayAttached();
  const bool reloaded = installedBefore && SendVddPipeCommand(u"RELOAD_DRIVER");
  bool sawDevice = false;
  if (WaitForVirtualDisplay(width, height, kVirtualDisplayWait, reloaded, reloaded && attachedBefore, sawDevice, 0)) {
    return true;
  }
  if (installedBefore) return false;
  const bool attached = IsVirtualDisplayAttached();
  return SendVddPipeCommand(u"RELOAD_DRIVER") &&
         WaitForVirtualDisplay(width, height, kSecondWait, true, attached, sawDevice, 0);
}

}  // namespace

int RunInstallVdd(const std::vector<std::u16string>& args) {
  if (args.size() < 2) return kVddUsage;
  const std::u16string& driverFolder = args[1];
  const bool addDisplay = args.size() >= 3 && args[2] == u"1";
  int width = kDefaultWidth, height = kDefaultHeight;
  if (args.size() >= 5) {
    const std::optional<long> w = LeadingDecimal(args[3]), h = LeadingDecimal(args[4]);
    if (w && h) {
      width = static_cast<int>(std::clamp<long>(*w, 640, 5120));
      height = static_cast<int>(std::clamp<long>(*h, 480, 2880));
    }
  }
  if (!PathExists(JoinPath(driverFolder, u"MttVDD.inf"))) return kVddNoPackage;
  VddPackageCopy package;
  if (!package.CopyFrom(driverFolder)) return kVddNoPackage;

  CreateDirectories(kVddSettingsFolder);
  GrantSettingsFolder();
  std::string error;
  if (!WriteVddSettingsXml(addDisplay ? 1 : 0, width, height, &error, 0)) return kVddSettingsFailed;
  // pnputil's exit code is not consulted: the device steps decide.
  AddToDriverStore(package.infPath());

  const PhysicalModeSnapshot modes = SnapshotPhysicalDisplayModes();
  const bool installedBefore = IsVirtualDisplayDriverInstalled();
  if (!CreateVddDeviceNode(package.infPath())) return kVddDeviceFailed;
  if (!addDisplay) return kVddInstalled;
  const bool shown = WaitForInstalledDisplay(width, height, installedBefore);
  RestorePhysicalDisplayModes(modes);
  return shown ? kVddInstalled : kVddModeNotApplied;
}

}  // namespace brindle
