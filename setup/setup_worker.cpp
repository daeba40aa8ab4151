/*
 * Carries out one install or uninstall for the setup window and posts the outcome back to it. An
 * elevated process does the work itself; any other encodes the request as switches, runs an
 * elevated copy of the program and turns its exit code into success or an error text. The silent
 * path of the setup entry builds on the same two helpers.
 */
#include "setup/setup_worker.h"

#include <memory>

#include "foundation/path_identity.h"
#include "foundation/process_utilities.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "setup/install/install_to.h"
#include "setup/setup_options.h"
#include "setup/setup_switches.h"

namespace brindle {

std::u16string ElevatedSetupParameters() {
  const SetupOptions& options = CurrentSetupOptions();
  std::u16string parameters = u"--setup --parent-pid " + Utf8ToWide(std::to_string(GetCurrentProcessId()));
  if (!options.setupExe.empty()) parameters += u" --setup-exe " + QuoteCommandLineArg(options.setupExe);
  if (!options.payloadDir.empty()) parameters += u" --payload-dir " + QuoteCommandLineArg(options.payloadDir);
  return parameters;
}

ElevatedRun RunElevatedCopy(HWND owner, const std::u16string& parameters) {
  ElevatedRun run;
  const std::u16string program = GetModulePath();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    run.cancelled = GetLastError() == ERROR_CANCELLED;
    return run;
  }
  run.started = true;
  ScopedHandle process(info.hProcess);
  // A successful start can come without a process handle; exitCode then keeps its initial 1.
  if (!process) return run;
  run.handle = true;
  // When the time runs out the copy keeps running. Its code, 259, is not zero, so the worker
  // reports a failure and a silent run returns 259.
  if (WaitForSingleObject(process.get(), CurrentSetupOptions().elevatedWaitMs) != WAIT_OBJECT_0) {
    run.exitCode = STILL_ACTIVE;
    return run;
  }
  DWORD code = 1;
  if (GetExitCodeProcess(process.get(), &code)) run.exitCode = code;
  return run;
}

void RunSetupWorker(SetupRequest request) {
  bool result = false;
  std::u16string error;
  if (IsProcessElevated()) {
    result = request.isUninstall ? UninstallAll(&error)
                                 : InstallTo(request.installDir, request.remoteUnlock, request.desktopShortcut, &error);
  } else {
    std::u16string parameters = ElevatedSetupParameters();
    if (request.isUninstall) {
      parameters += u" --run-uninstall";
    } else {
      // The order is fixed by the reader of --run-install: folder, remote unlock, desktop
      // shortcut.
      parameters += u" --run-install " + QuoteCommandLineArg(request.installDir) + (request.remoteUnlock ? u" 1" : u" 0") +
                    (request.desktopShortcut ? u" 1" : u" 0");
    }
    const ElevatedRun run = RunElevatedCopy(request.window, parameters);
    if (!run.started) {
      error = run.cancelled ? u"CANCELLED" : u"Administrator approval required.";
    } else if (run.handle) {
      result = run.exitCode == 0;
      if (!result) error = u"Setup operation failed (code " + Utf8ToWide(std::to_string(run.exitCode)) + u").";
    }
  }
  // Null can accompany a failure too: a copy that started without a handle sets neither result nor
  // error.
  auto text = error.empty() ? nullptr : std::make_unique<std::u16string>(std::move(error));
  // Ownership passes only with a successful post; if the post fails, the unique_ptr still frees
  // the text.
  if (PostMessageW(request.window, kSetupResultMessage, result ? 1 : 0, reinterpret_cast<LPARAM>(text.get()))) {
    text.release();  // The window owns it now.
  }
}

}  // namespace brindle
