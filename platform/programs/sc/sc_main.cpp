// "sc.exe" of the machine model's System32: the service control tool's "query <name>" and
// "stop <name>" against the service control manager, with its report and its exit codes (0, or
// the Win32 error of the call that failed).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/advapi32/winsvc.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

// A state outside these four, such as a paused one, prints as UNKNOWN beside its number.
const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    default: return "UNKNOWN";
  }
}

void PrintStatus(const char* name, const SERVICE_STATUS& status) {
  std::printf("\nSERVICE_NAME: %s\n", name);
  std::printf("        TYPE               : %lx  WIN32_OWN_PROCESS\n", static_cast<unsigned long>(status.dwServiceType));
  std::printf("        STATE              : %lu  %s\n", static_cast<unsigned long>(status.dwCurrentState),
              StateName(status.dwCurrentState));
  std::printf("        WIN32_EXIT_CODE    : %lu  (0x%lx)\n", static_cast<unsigned long>(status.dwWin32ExitCode),
              static_cast<unsigned long>(status.dwWin32ExitCode));
}

// Call it straight after the failing call, before another call can replace the thread's last
// error; the result becomes the exit code.
int Failed(const char* call) {
  const DWORD error = GetLastError();
  std::printf("[SC] %s FAILED %lu:\n\n", call, static_cast<unsigned long>(error));
  return static_cast<int>(error);
}

int Usage() {
  std::printf("DESCRIPTION:\n        SC is a command line program used for communicating with the\n"
              "        Service Control Manager and services.\nUSAGE:\n        sc <query|stop> [service name]\n");
  return static_cast<int>(ERROR_INVALID_PARAMETER);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly a command and a service name, plus the program's own name, make 3.
  if (argc != 3) return Usage();
  const bool stop = std::strcmp(argv[1], "stop") == 0;
  // The comparison is case-sensitive, so "QUERY" or "STOP" ends in the usage text.
  if (!stop && std::strcmp(argv[1], "query") != 0) return Usage();
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return Failed("OpenSCManager");
  const std::u16string name = brindle::platform::Utf8ToUtf16(argv[2]);
  // A query asks only for the right to read the status, so it does not depend on the caller being
  // allowed to stop the service.
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), stop ? SERVICE_STOP | SERVICE_QUERY_STATUS : SERVICE_QUERY_STATUS);
  if (service == nullptr) {
    // The error is read and kept before the manager handle is closed, since closing may change the
    // last error.
    const int code = Failed("OpenService");
    CloseServiceHandle(manager);
    return code;
  }
  SERVICE_STATUS status{};
  int code = 0;
  if (stop) {
    // The status printed is the one handed back with the stop request. Nothing here waits for the
    // service to finish, so the report may say STOP_PENDING and the exit code still be 0.
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      PrintStatus(argv[2], status);
    } else {
      code = Failed("ControlService");
    }
  } else {
    SERVICE_STATUS_PROCESS process{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&process), sizeof process,
                             &needed)) {
      // The three fields PrintStatus shows are carried over into the plain status structure, so
      // both commands share one report.
      status.dwServiceType = process.dwServiceType;
      status.dwCurrentState = process.dwCurrentState;
      status.dwWin32ExitCode = process.dwWin32ExitCode;
      PrintStatus(argv[2], status);
    } else {
      code = Failed("QueryServiceStatusEx");
    }
  }
  // Success and failure of either command both arrive here, so the two handles are closed once,
  // with the exit code already settled.
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return code;
}
