// start and stop: the tray, the service, and waiting for the host to answer.
#include <cstdio>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_output.h"
#include "app/cli/local_host_request.h"
#include "app/cli/status_report.h"
#include "app/service/service_start.h"
#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/scoped_service_handle.h"
#include "foundation/system/service_queries.h"
#include "foundation/system/system_directory.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// 60 polls with 250 ms between them make 15 s of sleeping in CliStart; the time each status
// request takes comes on top.
constexpr int kStartPolls = 60;
constexpr DWORD kStartPollMs = 250;
constexpr DWORD kTrayExitWaitMs = 4000;
// 40 polls of 100 ms make 4 s, the same limit as kTrayExitWaitMs, for the case where the tray's
// process cannot be opened.
constexpr int kWindowPolls = 40;
constexpr DWORD kWindowPollMs = 100;
constexpr DWORD kScWaitMs = 8000;
// 40 polls of 200 ms give the service 8 s to reach the stopped state.
constexpr int kServiceStopPolls = 40;
constexpr DWORD kServiceStopPollMs = 200;
constexpr char kServiceStopRefused[] =
    "Brindle is running as a Windows service. Run from an elevated terminal or approve UAC to stop it.";

std::u16string ProgramPath() { return JoinPath(ExeDirectory(), u"Brindle.exe"); }

// A missing member and an empty string both count as no text.
bool HasText(const JsonValue& status, const char* key) { return !ReadJsonStringMember(status, key, "").empty(); }

// "sc.exe stop Brindle" with the administrator's approval, waited for a while; false when it
// could not be started (the user refused).
bool StopServiceElevated() {
  const std::u16string sc = JoinPath(SystemDirectory(), u"sc.exe");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag ShellExecuteExW returns no process handle, and there would be nothing to
  // wait on.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"runas";
  info.lpFile = sc.c_str();
  info.lpParameters = u"stop Brindle";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess != nullptr) {
    WaitForSingleObject(info.hProcess, kScWaitMs);
    CloseHandle(info.hProcess);
  }
  // True says that sc.exe was started, not that the service stopped: its exit code is not read,
  // and StopServiceForCli learns the outcome by polling the service.
  return true;
}

// Closes the tray's window and waits for its process to end.
bool CloseTray() {
  HWND window = FindWindowW(u"BrindleHost", nullptr);
  if (window == nullptr) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // The process is opened before the close message goes out; afterwards it may have ended and its
  // id may be gone or belong to another process.
  ScopedHandle process(processId != 0 ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr);
  // Posted rather than sent, so a busy tray cannot block this call; the bounded wait below takes
  // its place.
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (process) {
    WaitForSingleObject(process.get(), kTrayExitWaitMs);
  } else {
    // With no process handle to wait on, the disappearance of the window stands for the exit.
    for (int i = 0; i < kWindowPolls && IsWindow(window); ++i) Sleep(kWindowPollMs);
  }
  // True means that a tray window was found and told to close.
  return true;
}

}  // namespace

bool LaunchTrayDetached() {
  const std::u16string program = ProgramPath();
  if (!PathExists(program)) return false;
  // Quoted because the path may hold spaces, and not const because CreateProcessW may write into
  // the command line buffer.
  std::u16string commandLine = u"\"" + program + u"\" --tray";
  const std::u16string folder = ExeDirectory();
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
  // A job that does not allow breaking away makes the first CreateProcessW fail; the second round
  // tries again without the flag, and the tray then stays in the job.
  for (const DWORD breakaway : {CREATE_BREAKAWAY_FROM_JOB, DWORD{0}}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags | breakaway, nullptr,
                       folder.c_str(), &startup, &started)) {
      // Closing the handles does not end the tray; it just gives up this process's references to
      // it.
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      return true;
    }
  }
  return false;
}

void EnsureTrayRunning() {
  if (FindWindowW(u"BrindleHost", nullptr) != nullptr) return;
  // A tray that holds its mutex but has no window is found here. "Local\" names belong to one
  // session, so a tray in another user's session does not count.
  ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\Brindle.Tray"));
  if (mutex) return;
  LaunchTrayDetached();
}

// The error string must come in empty, because the timeout text at the end is set only then. A
// false result with wasRunning still false covers no access to the service manager, no such
// service and a service already stopped.
bool StopServiceForCli(bool* wasRunning, std::string* error) {
  *wasRunning = false;
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  bool mayStop = true;
  // Stop and query rights are asked for together; when that is refused, query alone still lets an
  // ordinary user learn whether the service runs before being asked for approval.
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) {
    mayStop = false;
    service.reset(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  }
  if (!service) return false;
  SERVICE_STATUS_PROCESS status{};
  // Any state but stopped counts as running, including a service that is still starting or already
  // stopping.
  if (!QueryServiceState(service.get(), status) || status.dwCurrentState == SERVICE_STOPPED) return false;
  *wasRunning = true;
  SERVICE_STATUS control{};
  // A refused right and a failed stop request both lead to the elevated route.
  if (!mayStop || !ControlService(service.get(), SERVICE_CONTROL_STOP, &control)) {
    if (!StopServiceElevated()) {
      *error = kServiceStopRefused;
      return false;
    }
  }
  // Both routes merely ask for the stop, so the state is polled until the service reports it.
  for (int i = 0; i < kServiceStopPolls; ++i) {
    if (QueryServiceState(service.get(), status) && status.dwCurrentState == SERVICE_STOPPED) return true;
    Sleep(kServiceStopPollMs);
  }
  if (error->empty()) *error = "Timed out waiting for Brindle Windows service to stop.";
  return false;
}

// A host that already has a URL is reported at once, with the tray started if it is absent.
// Otherwise the service, if enabled, is started first, then the tray, and the host is polled until
// it has something to tell.
int CliStart(const std::vector<std::string>&) {
  JsonValue status = FetchHostStatus();
  if (HasJsonValue(status) && HasText(status, "url")) {
    EnsureTrayRunning();
    return PrintStatusReport(status, false);
  }
  if (!PathExists(ProgramPath())) return PrintCliError("Could not locate Brindle.exe");
  if (IsServiceEnabled()) {
    const ServiceStartResult started = EnsureServiceRunning(true, nullptr);
    // These two result codes end the command; with other codes it goes on to the tray and lets the
    // polling decide.
    if (started.code == 4 || started.code == 5) {
      return PrintCliError(started.message.empty() ? "Could not start the Brindle service." : started.message);
    }
  }
  if (!LaunchTrayDetached()) return PrintCliError("Could not launch Brindle.exe");
  // Keeps the latest answer, so a host that responds but has neither URL nor error by the end is
  // still reported instead of being called a timeout.
  JsonValue last;
  for (int attempt = 0; attempt < kStartPolls; ++attempt) {
    JsonValue polled = FetchHostStatus();
    if (HasJsonValue(polled)) {
      last = std::move(polled);
      // A network error ends the wait as a URL does: the report can then show the user what to do.
      if (HasText(last, "url") || HasText(last, "networkError")) return PrintStatusReport(last, false);
    }
    Sleep(kStartPollMs);
  }
  if (HasJsonValue(last)) return PrintStatusReport(last, false);
  return PrintCliError("Timed out waiting for Brindle host on 127.0.0.1:17581.");
}

// The service goes first: if it runs and cannot be stopped, the command returns before it touches
// the tray. Finding nothing to stop is not an error and also returns 0.
int CliStop(const std::vector<std::string>&) {
  bool serviceWasRunning = false;
  std::string error;
  const bool serviceStopped = StopServiceForCli(&serviceWasRunning, &error);
  if (!serviceStopped && serviceWasRunning && !error.empty()) return PrintCliError(error);
  const bool trayClosed = CloseTray();
  std::fputs(serviceStopped || trayClosed ? "Stopped Brindle.\n" : "Brindle is not running.\n", stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace brindle
