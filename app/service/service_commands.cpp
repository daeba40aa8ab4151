// The service modes: "--install-service", "--uninstall-service", "--start-service" (all run
// elevated) and "--request-start-service" (asks for elevation). Each reports only through its
// exit code.
#include "app/service/service_commands.h"

#include "app/mode_entries.h"
#include "app/service/install_location.h"
#include "app/service/service_start.h"
#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/com_init_guard.h"
#include "foundation/system/firewall_rules.h"
#include "foundation/system/scoped_service_handle.h"
#include "foundation/system/service_queries.h"
#include "foundation/system/software_sas_policy.h"

namespace brindle {
namespace {

constexpr int kInstallStartPolls = 50;
constexpr DWORD kInstallStartPollMs = 100;
constexpr DWORD kRequestStartWaitMs = 15000;

std::u16string ProgramPath() { return JoinPath(ExeDirectory(), u"Brindle.exe"); }

bool QueryState(SC_HANDLE service, DWORD& state) {
  SERVICE_STATUS_PROCESS status{};
  if (!QueryServiceState(service, status)) return false;
  state = status.dwCurrentState;
  return true;
}

}  // namespace

std::u16string ServiceCommandLine() { return u"\"" + ProgramPath() + u"\" --service"; }

void CloseTrayWindow() {
  HWND tray = FindWindowW(u"BrindleHost", nullptr);
  if (tray == nullptr) return;
  PostMessageW(tray, WM_CLOSE, 0, 0);
  for (int i = 0; i < 30 && IsWindow(tray); ++i) Sleep(100);
}

int RunInstallService() {
  // LocalSystem will run this image: others who can change it or its folder must not.
  if (IsWritableByOthers(ExeDirectory()) || IsWritableByOthers(ProgramPath())) return 5;
  CloseTrayWindow();
  EnsureFirewallRules(ProgramPath());
  // The administrator's choice to install the service is the moment to let it send
  // Ctrl+Alt+Del; a policy an administrator already set stays as it is.
  EnsureSoftwareSasPolicyPresent();
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
  if (!manager) return 1;
  const std::u16string commandLine = ServiceCommandLine();
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
  if (service) {
    // A service that cannot take the new configuration (marked for deletion, for one) would run
    // the old image or none: that is a failed installation.
    if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                              commandLine.c_str(), nullptr, nullptr, u"Tcpip\0", nullptr, nullptr,
                              kServiceDisplayName)) {
      return 2;
    }
  } else {
    service.reset(CreateServiceW(manager.get(), kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 commandLine.c_str(), nullptr, nullptr, u"Tcpip\0", nullptr, nullptr));
    if (!service) return 2;
  }
  std::u16string description = kServiceDescription;
  SERVICE_DESCRIPTIONW descriptionInfo{description.data()};
  ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &descriptionInfo);

  DWORD state = 0;
  if (QueryState(service.get(), state) && state == SERVICE_RUNNING) return 0;
  if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return 3;
  for (int i = 0; i < kInstallStartPolls; ++i) {
    Sleep(kInstallStartPollMs);
    if (QueryState(service.get(), state) && state == SERVICE_RUNNING) return 0;
  }
  return 4;
}

int RunUninstallService() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 1;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 2;
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  for (int i = 0; i < kInstallStartPolls; ++i) {
    DWORD state = 0;
    if (!QueryState(service.get(), state) || state == SERVICE_STOPPED) break;
    Sleep(kInstallStartPollMs);
  }
  if (DeleteService(service.get()) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) return 0;
  return 3;
}

int RunStartService() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 1;
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), kServiceName, SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  if (!service) return 2;
  if (IsServiceDisabled(service.get())) return 5;
  DWORD state = 0;
  if (!QueryState(service.get(), state)) return 2;
  if (state == SERVICE_RUNNING) return 0;
  if (state == SERVICE_STOP_PENDING) {
    if (!WaitWhileStopPending(service.get(), nullptr, state)) return 6;
    if (state == SERVICE_RUNNING) return 0;
  }
  if (state == SERVICE_START_PENDING || state == SERVICE_CONTINUE_PENDING || StartServiceW(service.get(), 0, nullptr) ||
      GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
    return WaitUntilServiceRunning(service.get(), nullptr, nullptr) ? 0 : 4;
  }
  return 3;
}

int RunRequestStartService() {
  const std::u16string program = ProgramPath();
  if (!PathExists(program)) return 1;
  ComInitGuard com = InitComSta();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = u"--start-service";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return GetLastError() == ERROR_CANCELLED ? 2 : 1;
  if (info.hProcess == nullptr) return 0;
  ScopedHandle child(info.hProcess);
  if (WaitForSingleObject(child.get(), kRequestStartWaitMs) != WAIT_OBJECT_0) return 3;
  DWORD exitCode = 1;
  if (!GetExitCodeProcess(child.get(), &exitCode)) return 1;
  return exitCode == 0 ? 0 : 1;
}

}  // namespace brindle
