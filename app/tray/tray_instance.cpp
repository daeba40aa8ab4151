/*
 * Decides which process is the tray of this session and hands over to or from another one. Named
 * mutexes act as presence marks: whether the name exists is what counts, not who owns it, so a
 * handle kept open too long makes a role look taken. AcquireTrayInstance either returns the mutex
 * to keep, after closing the old tray if needed, or opens the panel on request and returns null.
 */
#include "app/tray/tray_instance.h"

#include "app/process_stop.h"
#include "app/service/service_start.h"
#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"

namespace brindle {
namespace {

constexpr ULONGLONG kTakeOverMs = 5000;
constexpr DWORD kCloseWaitMs = 5000;
constexpr DWORD kPollMs = 100;

}  // namespace

bool IsGlobalHostRunning() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Host");
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  // Being refused access proves that the mutex exists.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

void WaitForGlobalHost(std::uint32_t milliseconds) {
  const ULONGLONG start = GetTickCount64();
  while (!ProcessStopFlag.load() && !IsGlobalHostRunning() && GetTickCount64() - start < milliseconds) {
    Sleep(kPollMs);
  }
}

void CloseOtherTray() {
  HWND tray = FindWindowW(u"BrindleHost", nullptr);
  if (tray == nullptr) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(tray, &pid);
  ScopedHandle process;
  // Opened before WM_CLOSE is posted, since the process may be gone afterwards. The own process is
  // left out, as waiting for it would only run into the timeout.
  if (pid != 0 && pid != GetCurrentProcessId()) process.reset(OpenProcess(SYNCHRONIZE, FALSE, pid));
  PostMessageW(tray, WM_CLOSE, 0, 0);
  if (process) {
    WaitForSingleObject(process.get(), kCloseWaitMs);
    return;
  }
  // Without a process handle, the disappearance of the window is the only sign left.
  const ULONGLONG start = GetTickCount64();
  while (IsWindow(tray) && GetTickCount64() - start < kCloseWaitMs) Sleep(50);
}

HANDLE AcquireTrayInstance(bool hostElsewhere, bool serviceEnabled, bool openPanel) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Tray");
  if (mutex == nullptr) return nullptr;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;

  // With no host elsewhere, RunTrayMode already holds "Local\Brindle.Host" and is about to host,
  // so this process has to replace the running tray.
  bool takeOver = !hostElsewhere;
  if (!takeOver) {
    // The running tray hosts in-process although a service or global host now exists.
    HANDLE host = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Brindle.Host");
    if (host != nullptr) {
      CloseHandle(host);
      takeOver = true;
    }
  }
  if (takeOver) {
    // The own handle would keep the name alive, and the loop below would see ERROR_ALREADY_EXISTS
    // until its time is up. Each failed attempt closes its handle for the same reason.
    CloseHandle(mutex);
    CloseOtherTray();
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kTakeOverMs) {
      mutex = CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Tray");
      if (mutex == nullptr) return nullptr;
      if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
      CloseHandle(mutex);
      Sleep(kPollMs);
    }
    return nullptr;
  }

  if (openPanel) {
    if (serviceEnabled) {
      const ServiceStartResult result = EnsureServiceRunning(true, nullptr);
      if (result.code == 5 && !result.message.empty()) {
        const std::u16string text = Utf8ToWide(result.message);
        OutputDebugStringW(text.c_str());
        MessageBoxW(nullptr, text.c_str(), u"Brindle", MB_ICONWARNING);
      }
      // Only codes 1 and 2 promise a running service whose host will appear; otherwise the panel
      // opens without this wait.
      if (result.code == 1 || result.code == 2) WaitForGlobalHost(5000);
    } else {
      WaitForGlobalHost(2000);
    }
    LaunchPanel();
  }
  CloseHandle(mutex);
  return nullptr;
}

void LaunchPanel(const std::u16string& extra) {
  const std::u16string program = JoinPath(ExeDirectory(), u"Brindle.exe");
  // The extra text is appended as it is: u"--check-updates" gives "--panel --check-updates".
  const std::u16string arguments = extra.empty() ? std::u16string(u"--panel") : u"--panel " + extra;
  ShellExecuteW(nullptr, u"open", program.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace brindle
