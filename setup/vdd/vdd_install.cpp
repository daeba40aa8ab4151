// The two ways to run the installer: inside an elevated host, or as an elevated Brindle.exe that
// the panel starts with the administrator's approval.
#include "setup/vdd/vdd_install.h"

#include <algorithm>

#include "capture/virtual_display/virtual_display_devices.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/process_utilities.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"

namespace brindle {
namespace {

// How long the panel waits for the elevated installer (pnputil, the device, the display's 18 s).
constexpr DWORD kElevatedInstallWaitMs = 60000;

VddInstallResult Failed(std::string message, bool cancelled = false) {
  VddInstallResult result;
  result.message = std::move(message);
  result.cancelled = cancelled;
  return result;
}

std::string CodeText(std::uint32_t code) { return std::to_string(code); }

// What an installer's exit code means to the caller.
VddInstallResult FromExitCode(DWORD code) {
  if (code == static_cast<DWORD>(kVddModeNotApplied)) {
    return Failed("Virtual Display Driver installed, but failed to apply the requested display mode.");
  }
  if (code != 0) return Failed("Virtual Display Driver installation failed (code " + CodeText(code) + ").");
  VddInstallResult result;
  result.installed = IsVirtualDisplayDriverInstalled();
  if (!result.installed) result.message = "Driver installed, but virtual display adapter was not detected.";
  return result;
}

}  // namespace

VddInstallResult InstallVddInProcess(int width, int height, const std::u16string& manifestUrl) {
  if (!IsProcessElevated()) return Failed("Administrator privileges required.");
  const VddStageResult stage = DownloadAndStageVdd(u"stage-silent-", nullptr, manifestUrl);
  if (!stage.staged) return Failed(stage.error);
  const int code = RunInstallVdd({u"--install-vdd", stage.infFolder, u"1",
                                  Utf8ToWide(std::to_string(std::clamp(width, 640, 5120))),
                                  Utf8ToWide(std::to_string(std::clamp(height, 480, 2880)))});
  DeleteTree(stage.stagingFolder);
  return FromExitCode(static_cast<DWORD>(code));
}

VddInstallResult InstallVddElevated(HWND owner, const VddPhaseCallback& phase, const std::u16string& manifestUrl) {
  const VddStageResult stage = DownloadAndStageVdd(u"stage-", phase, manifestUrl);
  if (!stage.staged) return Failed(stage.error);
  if (phase) phase("installing");
  const std::u16string program = JoinPath(ExeDirectory(), u"Brindle.exe");
  if (!PathExists(program)) {
    DeleteTree(stage.stagingFolder);
    return Failed("Brindle.exe not found next to panel.");
  }
  const std::u16string parameters = u"--install-vdd \"" + stage.infFolder + u"\" 1 1920 1080";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    const DWORD error = GetLastError();
    DeleteTree(stage.stagingFolder);
    if (error == ERROR_CANCELLED) return Failed("Administrator approval was cancelled.", true);
    return Failed("Failed to launch elevated driver installer (error " + CodeText(error) + ").");
  }
  const ScopedHandle process(info.hProcess);
  // Without a process to wait for (approved, but no handle came back) the installer may still be
  // running too: its staging folder stays.
  if (!process || WaitForSingleObject(process.get(), kElevatedInstallWaitMs) != WAIT_OBJECT_0) {
    return Failed("Virtual Display Driver installation timed out.");
  }
  DWORD code = 1;
  if (!GetExitCodeProcess(process.get(), &code)) code = 1;
  DeleteTree(stage.stagingFolder);
  return FromExitCode(code);
}

}  // namespace brindle
