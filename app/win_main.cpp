/*
 * The program's entry point: it sets DPI awareness, lets ChooseProcessMode pick a mode from the
 * command line, and returns the result of that mode's entry function as the process exit code.
 */
#include <string>

#include "app/mode_dispatch.h"
#include "app/mode_entries.h"
#include "platform/windows.h"
#include "setup/setup_window_entry.h"
#include "setup/window/setup_window.h"

using namespace brindle;

int wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
  // Before anything else; a second setting (by a manifest, say) is no error worth reporting.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const std::u16string tail = lpCmdLine ? std::u16string(lpCmdLine) : std::u16string();
  // GetCommandLineW includes the program name, while the tail holds only what follows it.
  ModeChoice choice = ChooseProcessMode(GetCommandLineW(), tail);
  switch (choice.mode) {
    case ProcessMode::kSetup:
      // Registered before RunSetup, which gets no window function through its own parameters.
      SetSetupWindowRunner(ShowSetupWindow);
      return RunSetup(hInstance, nCmdShow);
    case ProcessMode::kPanel:
      return RunPanel(hInstance, tail, nCmdShow);
    case ProcessMode::kApplyUpdate:
      return RunApplyUpdate(choice.switchArguments);
    case ProcessMode::kInstallVdd:
      return RunInstallVdd(choice.switchArguments);
    case ProcessMode::kCli:
      return RunCli(choice.cliArguments);
    case ProcessMode::kService:
      return RunService();
    case ProcessMode::kInstallService:
      return RunInstallService();
    case ProcessMode::kUninstallService:
      return RunUninstallService();
    case ProcessMode::kStartService:
      return RunStartService();
    case ProcessMode::kRequestStartService:
      return RunRequestStartService();
    case ProcessMode::kHost:
      return RunHostMode();
    case ProcessMode::kTray:
      return RunTrayMode(hInstance, false);
    case ProcessMode::kTrayQuiet:
      return RunTrayMode(hInstance, true);
  }
  // Reached only for a value without a case above; a new mode needs its own case or the process
  // just exits with 1.
  return 1;
}
