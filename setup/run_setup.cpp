/*
 * Turns the process's command line into one setup action and an exit code. Dispatch fills the
 * shared options with defaults, lets the switches overwrite them, and then takes the first match
 * of worker install, worker uninstall, silent run and window. A silent run does its work here when
 * the process is already elevated; otherwise it starts an elevated copy with equivalent switches
 * and passes that copy's exit code on.
 */
#include "setup/run_setup.h"

#include <string>
#include <vector>

#include "foundation/file_version.h"
#include "foundation/path.h"
#include "foundation/process_utilities.h"
#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "platform/combase/combaseapi.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_to.h"
#include "setup/install/running_instances.h"
#include "setup/setup_options.h"
#include "setup/setup_switches.h"
#include "setup/setup_window_entry.h"
#include "setup/setup_worker.h"
#include "setup/update/unelevated_start.h"

namespace brindle {

namespace {

std::vector<std::u16string> CommandLineArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return {};
  // Copied before LocalFree, because the pointers and their text share the one block it releases.
  std::vector<std::u16string> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

// The installed program starts as the signed-in user, never with this process's elevated token.
void StartInstalledProgram(const SetupOptions& options) {
  const std::u16string exe = JoinPath(options.installDir, u"Brindle.exe");
  if (!PathExists(exe)) return;
  StartProgramAsConsoleUser(exe, options.openPanel ? u"" : u"--tray", options.installDir);
}

int RunSilentElevated(const SetupOptions& options) {
  std::u16string error;
  if (options.uninstall) return UninstallAll(&error) ? 0 : 1;
  // With neither remote-unlock switch given, the choice follows whether the unlock service is
  // installed now.
  const bool remoteUnlock = options.remoteUnlock.value_or(IsUnlockServiceInstalled());
  if (!InstallTo(options.installDir, remoteUnlock, false, &error)) return 1;
  StartInstalledProgram(options);
  return 0;
}

int RelaunchSilentElevated(const SetupOptions& options) {
  std::u16string parameters = ElevatedSetupParameters();
  parameters += options.uninstall ? u" --uninstall /VERYSILENT" : u" /VERYSILENT";
  if (!options.uninstall) {
    if (options.openPanel) parameters += u" --open-panel";
    // An unset choice is left out, so that the elevated copy applies its own fallback instead of a
    // forced yes or no.
    if (options.remoteUnlock) parameters += *options.remoteUnlock ? u" --remote-unlock" : u" --no-remote-unlock";
  }
  const ElevatedRun run = RunElevatedCopy(nullptr, parameters);
  return run.started ? static_cast<int>(run.exitCode) : 1;
}

int Dispatch(HINSTANCE instance, int showCommand) {
  SetupOptions& options = CurrentSetupOptions();
  options.uiLanguage = DetectSystemLanguage();
  options.setupVersion = Utf8ToWide(GetFileVersionString());
  options.installDir = GetDefaultInstallDir();
  // Must follow the defaults: switches overwrite them, and a --run-install without a folder falls
  // back to installDir.
  ReadSetupSwitches(CommandLineArguments(), options);
  std::u16string error;
  if (options.runInstall) {
    return InstallTo(options.runInstallDir, options.runInstallRemoteUnlock, options.runInstallDesktopShortcut, &error) ? 0 : 1;
  }
  if (options.runUninstall) {
    UninstallAll(&error);
    return 0;
  }
  if (options.silent) return IsProcessElevated() ? RunSilentElevated(options) : RelaunchSilentElevated(options);
  return RunSetupWindow(instance, showCommand);
}

}  // namespace

int RunSetup(HINSTANCE instance, int showCommand) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int code = Dispatch(instance, showCommand);
  CoUninitialize();
  return code;
}

}  // namespace brindle
