/*
 * Replaces the files of an installed program and brings the program back. RunApplyUpdate asks the
 * program's windows to close, waits for the given process and for instances in the target folder,
 * stops the service, copies the new tree, restarts the program and deletes the staging folder. The
 * waits are bounded and report no outcome, so a file that is still in use shows up later as a copy
 * that fails after its retries. Whether the service was running decides how the program is started
 * again.
 */
#include "setup/update/apply_update.h"

#include "foundation/dir_entry.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/firewall_rules.h"
#include "foundation/system/scoped_service_handle.h"
#include "platform/advapi32/winsvc.h"
#include "platform/kernel32/tlhelp32.h"
#include "platform/kernel32/wcstoul.h"
#include "platform/windows.h"
#include "setup/update/unelevated_start.h"
#include "setup/update/update_limits.h"

namespace brindle {
namespace {

constexpr char16_t kServiceName[] = u"Brindle";

void CloseWindowOfClass(const char16_t* className) {
  // Posted rather than sent, so that a window that does not respond cannot block the updater.
  if (HWND window = FindWindowW(className, nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
}

bool IsProgramName(const WCHAR* name) {
  for (const char16_t* program : {u"Brindle.exe", u"Brindle.Panel.exe"}) {
    if (CompareStringOrdinal(name, -1, program, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

bool RunsFrom(DWORD pid, const std::u16string& folder) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // A process that cannot be opened, for example because it ended after the snapshot, counts as
  // not running from the folder.
  if (!process) return false;
  WCHAR image[260] = {};
  DWORD size = 260;
  if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) return false;
  return IsSamePath(ParentPath(std::u16string(image, size)), folder);
}

// One look at the process list: another instance of the program runs from `folder`. False also
// when no list can be taken (the wait then ends).
bool InstanceRunsIn(const std::u16string& folder, bool& listed) {
  ScopedHandle snapshot(ValidHandleOrNull(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
  listed = snapshot != nullptr;
  if (!listed) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set first.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // The cheap tests come first, so that only processes with a matching name are opened.
    if (entry.th32ProcessID != self && IsProgramName(entry.szExeFile) && RunsFrom(entry.th32ProcessID, folder)) {
      return true;
    }
  }
  return false;
}

bool StartsWith(const std::u16string& text, std::u16string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void WaitForProcessExit(unsigned long pid) {
  // Waiting for this very process could only end with the time limit.
  if (pid == 0 || pid == GetCurrentProcessId()) return;
  ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (process) WaitForSingleObject(process.get(), UpdateLimits().processExitWaitMs);
}

void WaitForInstancesInDir(const std::u16string& folder) {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
  // present value of 0x10 give 32 ms.
  while (GetTickCount() - start < UpdateLimits().instancesWaitMs) {
    bool listed = false;
    if (!InstanceRunsIn(folder, listed)) return;
    Sleep(UpdateLimits().instancesPollMs);
  }
}

bool StopServiceForUpdate() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return false;
  const auto state = [&]() -> DWORD {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed)) {
      return SERVICE_STOPPED;
    }
    return status.dwCurrentState;
  };
  // False for a service that was already stopped, so that the caller does not start it after the
  // update.
  if (state() == SERVICE_STOPPED) return false;
  SERVICE_STATUS ignored{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored);
  // The result is true even when the polls run out: a stop was requested, so the caller has to
  // start the service again.
  for (int poll = 0; poll < UpdateLimits().serviceStopPolls; ++poll) {
    Sleep(UpdateLimits().serviceStopPollMs);
    if (state() == SERVICE_STOPPED) break;
  }
  return true;
}

void StartServiceAfterUpdate() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_START));
  if (service) StartServiceW(service.get(), 0, nullptr);
}

bool CopyDirectoryTree(const std::u16string& source, const std::u16string& target) {
  bool failed = false;
  const bool walked = ForEachFileInTreeWhile(source, [&](const DirEntry& entry) {
    const std::u16string destination = JoinPath(target, entry.relativePath);
    if (IsDirEntryReparsePoint(entry)) return true;  // Never copied through, never entered.
    if (IsDirEntryDirectory(entry)) {
      CreateDirectories(destination);
      return true;
    }
    CreateDirectories(ParentPath(destination));
    // Another process may hold the file for a moment, hence the attempts with a pause between
    // them. FALSE lets CopyFileW overwrite the old file.
    for (int attempt = 0; attempt < UpdateLimits().copyAttempts; ++attempt) {
      if (CopyFileW(entry.fullPath.c_str(), destination.c_str(), FALSE)) return true;
      Sleep(UpdateLimits().copyRetryMs);
    }
    // One file that cannot be copied ends the work. Nothing is rolled back, so the target may then
    // hold new and old files side by side.
    failed = true;
    return false;
  });
  return walked && !failed;
}

int RunApplyUpdate(const std::vector<std::u16string>& args) {
  if (args.size() < 5) return 1;
  const std::u16string& source = args[1];
  const std::u16string& target = args[2];
  const bool openPanel = args[3] == u"1";
  const unsigned long pid = wcstoul(args[4].c_str(), nullptr, 10);

  CloseWindowOfClass(u"BrindleHost");
  CloseWindowOfClass(u"Brindle.NativePanel");
  WaitForProcessExit(pid);
  WaitForInstancesInDir(target);
  const bool serviceWasRunning = StopServiceForUpdate();
  const bool copied = CopyDirectoryTree(source, target);
  const std::u16string program = JoinPath(target, u"Brindle.exe");
  if (copied) EnsureFirewallRules(program);

  // Even after a failed copy, so that the old program comes back.
  if (serviceWasRunning) {
    // With the service back, only the panel is started here, and only on request. Without it the
    // program itself is started, with --tray unless the panel is wanted.
    StartServiceAfterUpdate();
    if (openPanel) StartProgramAsConsoleUser(program, u"--panel", target);
  } else {
    StartProgramAsConsoleUser(program, openPanel ? u"" : u"--tray", target);
  }

  // Only a folder named `stage-...` is deleted, and the parent is tried first: for `stage-7\files`
  // the whole of stage-7 goes, for a source that is itself `stage-7` just that folder. Any other
  // source is left in place.
  const std::u16string parent = ParentPath(source);
  if (StartsWith(PathFileName(parent), u"stage-")) {
    DeleteTree(parent);
  } else if (StartsWith(PathFileName(source), u"stage-")) {
    DeleteTree(source);
  }
  return copied ? 0 : 1;
}

}  // namespace brindle
