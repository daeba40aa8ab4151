// Starting services and controlling them across processes. StartServiceW spawns the image with
// the marks of a service process; the image's dispatcher (StartServiceCtrlDispatcherW) listens
// on the service folder's control socket, where ControlService sends one request per connection:
// {control, event type, session id} and reads back the handler's result.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/service_handles.h"
#include "platform/advapi32/service_registry.h"
#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/handleapi.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/synchapi.h"

namespace brindle::platform {
namespace {

// The variable that tells a started image which service the control manager started it for.
constexpr const char* kServiceNameVariable = "BRINDLE_SERVICE_NAME";
// Windows waits this long for a started service's dispatcher.
constexpr auto kDispatcherConnectTimeout = std::chrono::seconds(30);

struct ControlRequest {
  DWORD control;
  DWORD eventType;
  DWORD sessionId;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::string SocketPath(const std::u16string& name) { return ServiceFolderPath(name) + "/control.sock"; }

bool SocketAddress(const std::u16string& name, sockaddr_un& address) {
  const std::string path = SocketPath(name);
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::optional<DWORD> DispatcherProcess(const std::u16string& name) {
  std::ifstream file(ServiceFolderPath(name) + "/dispatcher");
  DWORD pid = 0;
  if (!(file >> pid)) return std::nullopt;
  return pid;
}

// The service process's environment: the caller's, with the marks of LocalSystem, elevation,
// session 0 and the service's name.
std::u16string ServiceEnvironment(const std::u16string& name) {
  const std::string marks[] = {kLocalSystemVariable, kElevatedVariable, kSessionVariable, kServiceNameVariable};
  std::u16string block;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool isMark = false;
    for (const std::string& mark : marks) isMark = isMark || text.rfind(mark + "=", 0) == 0;
    if (!isMark) block += Utf8ToUtf16(text) + u'\0';
  }
  block += Utf8ToUtf16(std::string(kLocalSystemVariable) + "=1") + u'\0';
  block += Utf8ToUtf16(std::string(kElevatedVariable) + "=1") + u'\0';
  block += Utf8ToUtf16(std::string(kSessionVariable) + "=0") + u'\0';
  block += Utf8ToUtf16(std::string(kServiceNameVariable) + "=") + name + u'\0';
  block += u'\0';
  return block;
}

// Sends one control to the dispatcher; its handler's result, or nothing when unreachable.
std::optional<DWORD> SendControl(const std::u16string& name, const ControlRequest& request) {
  sockaddr_un address;
  if (!SocketAddress(name, address)) return std::nullopt;
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  std::optional<DWORD> result;
  DWORD reply = 0;
  if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(descriptor, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
      recv(descriptor, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply)) {
    result = reply;
  }
  close(descriptor);
  return result;
}

// The dispatcher's side of this process: one service per process.
struct DispatcherState {
  std::mutex mutex;
  std::u16string name;
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  ReportedServiceStatus status;
};

DispatcherState& Dispatcher() {
  static auto* state = new DispatcherState();
  return *state;
}

// A fixed non-null handle: the process has one service.
SERVICE_STATUS_HANDLE const kStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(static_cast<ULONG_PTR>(0x5C5C));

DWORD CallHandler(const ControlRequest& request) {
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
  {
    DispatcherState& state = Dispatcher();
    std::lock_guard lock(state.mutex);
    handler = state.handler;
    context = state.context;
  }
  if (handler == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), request.sessionId};
  return handler(request.control, request.eventType,
                 request.control == SERVICE_CONTROL_SESSIONCHANGE ? &notification : nullptr, context);
}

void ServeControl(int listener) {
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  ControlRequest request{};
  if (recv(connection, &request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request)) {
    const DWORD result = CallHandler(request);
    send(connection, &result, sizeof result, MSG_NOSIGNAL);
  }
  close(connection);
}

}  // namespace

void NotifyConsoleSessionChange(DWORD eventType, DWORD sessionId) {
  std::error_code ignored;
  const std::string services = MachineFolder("services");
  for (const auto& entry : std::filesystem::directory_iterator(services, ignored)) {
    const std::u16string name = Utf8ToUtf16(entry.path().filename().string());
    auto status = ReadReportedStatus(name);
    if (!status || status->state != SERVICE_RUNNING || (status->controls & SERVICE_ACCEPT_SESSIONCHANGE) == 0) continue;
    SendControl(name, {SERVICE_CONTROL_SESSIONCHANGE, eventType, sessionId});
  }
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR*) {
  auto service = LookupService(hService, SERVICE_START);
  if (!service) return FALSE;
  const std::u16string& name = service->service();
  if (IsMarkedForDelete(name)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  auto config = ReadServiceConfig(name);
  if (!config) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  if (config->startType == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  if (RunningServiceProcess(name)) return Fail(ERROR_SERVICE_ALREADY_RUNNING);

  std::u16string commandLine = config->binaryPath;
  std::u16string environment = ServiceEnvironment(name);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &process)) {
    return FALSE;
  }
  CloseHandle(process.hThread);
  SetServiceProcess(name, process.dwProcessId);
  WriteReportedStatus(name, {SERVICE_START_PENDING, 0, 0, 0, process.dwProcessId}, false);

  const auto deadline = std::chrono::steady_clock::now() + kDispatcherConnectTimeout;
  BOOL connected = FALSE;
  while (std::chrono::steady_clock::now() < deadline) {
    if (DispatcherProcess(name) == process.dwProcessId) {
      connected = TRUE;
      break;
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  CloseHandle(process.hProcess);
  if (!connected) {
    SetServiceProcess(name, 0);
    return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  return TRUE;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  const DWORD rights = dwControl == SERVICE_CONTROL_STOP ? SERVICE_STOP : SERVICE_INTERROGATE;
  auto service = LookupService(hService, rights);
  if (!service) return FALSE;
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string& name = service->service();
  auto fill = [&] {
    auto status = ReadReportedStatus(name).value_or(ReportedServiceStatus{});
    if (!RunningServiceProcess(name)) status = ReportedServiceStatus{};
    *lpServiceStatus = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, status.state, status.controls, status.exitCode, 0, 0,
                                      status.waitHint};
  };
  auto pid = RunningServiceProcess(name);
  auto status = ReadReportedStatus(name);
  if (!pid || !status || status->pid != *pid || status->state == SERVICE_STOPPED) {
    fill();
    return Fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  if (dwControl == SERVICE_CONTROL_STOP && (status->controls & SERVICE_ACCEPT_STOP) == 0) {
    fill();
    return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  }
  auto result = SendControl(name, {dwControl, 0, 0});
  fill();
  if (!result) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  if (*result != ERROR_SUCCESS) return Fail(*result);
  return TRUE;
}

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  if (lpServiceStartTable == nullptr || lpServiceStartTable[0].lpServiceName == nullptr ||
      lpServiceStartTable[0].lpServiceProc == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const char* startedFor = std::getenv(kServiceNameVariable);
  const std::u16string name(lpServiceStartTable[0].lpServiceName);
  if (startedFor == nullptr || !EqualsIgnoringCase(Utf8ToUtf16(startedFor), name) || !IsServiceRegistered(name)) {
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  sockaddr_un address;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || !SocketAddress(name, address)) {
    if (listener >= 0) close(listener);
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  unlink(address.sun_path);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
    close(listener);
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  {
    DispatcherState& state = Dispatcher();
    std::lock_guard lock(state.mutex);
    state.name = name;
  }
  std::ofstream(ServiceFolderPath(name) + "/dispatcher") << GetCurrentProcessId() << "\n";

  std::atomic<bool> mainReturned{false};
  std::thread serviceMain([&] {
    std::u16string argument = name;
    LPWSTR arguments[] = {argument.data(), nullptr};
    lpServiceStartTable[0].lpServiceProc(1, arguments);
    mainReturned = true;
  });
  while (!mainReturned) {
    pollfd descriptor{listener, POLLIN, 0};
    if (poll(&descriptor, 1, 100) > 0) ServeControl(listener);
  }
  serviceMain.join();
  close(listener);
  unlink(address.sun_path);
  std::remove((ServiceFolderPath(name) + "/dispatcher").c_str());
  SetServiceProcess(name, 0);
  RemoveIfDeletable(name);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  DispatcherState& state = Dispatcher();
  std::lock_guard lock(state.mutex);
  if (lpServiceName == nullptr || lpHandlerProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (state.name.empty() || !EqualsIgnoringCase(state.name, lpServiceName)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  state.handler = lpHandlerProc;
  state.context = lpContext;
  return kStatusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  if (hServiceStatus != kStatusHandle) return Fail(ERROR_INVALID_HANDLE);
  if (lpServiceStatus == nullptr || lpServiceStatus->dwCurrentState < SERVICE_STOPPED ||
      lpServiceStatus->dwCurrentState > SERVICE_PAUSED) {
    return Fail(ERROR_INVALID_DATA);
  }
  std::u16string name;
  {
    DispatcherState& state = Dispatcher();
    std::lock_guard lock(state.mutex);
    name = state.name;
  }
  const ReportedServiceStatus status{lpServiceStatus->dwCurrentState, lpServiceStatus->dwControlsAccepted,
                                     lpServiceStatus->dwWin32ExitCode, lpServiceStatus->dwWaitHint,
                                     GetCurrentProcessId()};
  return WriteReportedStatus(name, status, true) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}
