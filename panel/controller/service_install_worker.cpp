// Remote unlock on and off: the service commands run elevated, and their exit code goes back to
// the panel as WM_APP+3.
#include "foundation/path.h"
#include "panel/controller/panel_commands.h"
#include "panel/window/panel_messages.h"
#include "platform/windows.h"

namespace brindle {

void ServiceInstallWorker(HWND window, bool install) {
  constexpr DWORD kWaitMs = 15000;
  const std::u16string program = JoinPath(ExeDirectory(), u"Brindle.exe");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = window;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = install ? u"--install-service" : u"--uninstall-service";
  info.nShow = SW_HIDE;
  LPARAM result = 0;
  if (ShellExecuteExW(&info)) {
    if (info.hProcess != nullptr) {
      WaitForSingleObject(info.hProcess, kWaitMs);
      DWORD code = 0;
      // A command still running after the wait reports STILL_ACTIVE (259).
      result = GetExitCodeProcess(info.hProcess, &code) ? static_cast<LPARAM>(code) : 0;
      CloseHandle(info.hProcess);
    }
  } else {
    result = static_cast<LPARAM>(GetLastError());
  }
  PostMessageW(window, kServiceResultMessage, install ? 1 : 0, result);
}

}  // namespace brindle
