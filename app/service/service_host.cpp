#include "app/service/service_host.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "app/mode_entries.h"
#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/system/firewall_rules.h"
#include "foundation/system/service_queries.h"
#include "foundation/system/software_sas_policy.h"
#include "platform/advapi32/winsvc.h"
#include "platform/kernel32/datafile_module.h"
#include "platform/kernel32/system_modules.h"
#include "platform/wtsapi32/wtsapi32.h"

namespace brindle {
namespace {

constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;
constexpr DWORD kRunningControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
constexpr DWORD kStartWaitHintMs = 3000;
constexpr DWORD kStopWaitHintMs = 5000;
constexpr DWORD kChildWaitMs = 5000;
constexpr DWORD kIdleWaitMs = 1000;
constexpr DWORD kChildStopGraceMs = 3000;
constexpr DWORD kTerminateWaitMs = 1000;
constexpr ULONGLONG kSasSpacingMs = 500;
// Only LocalSystem may use the service's events.
constexpr const WCHAR* kSystemOnlySddl = u"D:P(A;;GA;;;SY)";

SERVICE_STATUS gStatus{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
std::atomic<HANDLE> gStopEvent{nullptr};
std::atomic<HANDLE> gSessionEvent{nullptr};

std::u16string ProgramPath() { return JoinPath(ExeDirectory(), u"Brindle.exe"); }

// A named event only LocalSystem may open. One that exists already is used only when LocalSystem
// made it (a host child of an earlier run may still hold it); else the error is
// ERROR_ALREADY_EXISTS and no event is returned.
HANDLE CreateSystemEvent(const WCHAR* name, bool manualReset, DWORD& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSystemOnlySddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    error = GetLastError();
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE event = CreateEventW(&attributes, manualReset ? TRUE : FALSE, FALSE, name);
  error = GetLastError();
  LocalFree(descriptor);
  if (event == nullptr || error != ERROR_ALREADY_EXISTS) return event;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR ownerDescriptor = nullptr;
  bool systemOwned = false;
  if (GetSecurityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &ownerDescriptor) == ERROR_SUCCESS) {
    systemOwned = IsWellKnownSid(owner, WinLocalSystemSid) != FALSE;
    LocalFree(ownerDescriptor);
  }
  if (systemOwned) {
    error = ERROR_SUCCESS;
    return event;
  }
  CloseHandle(event);
  error = ERROR_ALREADY_EXISTS;
  return nullptr;
}

// The text of a snprintf into a 256-character buffer, as wide text (the formats are ASCII).
template <typename... Values>
std::u16string FormatText(const char* format, Values... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  std::u16string wide;
  for (const char* p = text; *p != '\0'; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return wide;
}

void WriteExitDiagnostics(bool gotCode, DWORD exitCode) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const std::u16string at = FormatText("%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{now.wYear}, unsigned{now.wMonth},
                                       unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute},
                                       unsigned{now.wSecond});
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kServiceDiagKey, u"LastChildExitAt", REG_SZ, at.c_str(),
                  static_cast<DWORD>((at.size() + 1) * sizeof(WCHAR)));
  if (gotCode) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kServiceDiagKey, u"LastChildExitCode", REG_DWORD, &exitCode, sizeof exitCode);
  } else {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kServiceDiagKey, u"LastChildExitCode");
  }
}

}  // namespace

void ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  gStatus.dwCurrentState = state;
  gStatus.dwWin32ExitCode = exitCode;
  gStatus.dwWaitHint = waitHint;
  gStatus.dwControlsAccepted = state == SERVICE_RUNNING ? kRunningControls : 0;
  if (gStatusHandle != nullptr) SetServiceStatus(gStatusHandle, &gStatus);
}

DWORD ServiceControlHandler(DWORD control, DWORD eventType, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      ReportServiceStatus(SERVICE_STOP_PENDING, 0, kStopWaitHintMs);
      if (HANDLE stop = gStopEvent.load()) SetEvent(stop);
      return 0;
    case SERVICE_CONTROL_SESSIONCHANGE:
      if (eventType == WTS_CONSOLE_CONNECT || eventType == WTS_CONSOLE_DISCONNECT || eventType == WTS_SESSION_LOGON ||
          eventType == WTS_SESSION_LOGOFF) {
        if (HANDLE session = gSessionEvent.load()) SetEvent(session);
      }
      return 0;
    case SERVICE_CONTROL_INTERROGATE:
      return 0;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void EnableTokenPrivilege(HANDLE token, const WCHAR* privilege) {
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, privilege, &privileges.Privileges[0].Luid)) return;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
}

HANDLE LaunchHostInSession(DWORD sessionId) {
  HANDLE processToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY | TOKEN_DUPLICATE,
                        &processToken)) {
    return nullptr;
  }
  ScopedHandle ownToken(processToken);
  EnableTokenPrivilege(processToken, u"SeTcbPrivilege");
  EnableTokenPrivilege(processToken, u"SeAssignPrimaryTokenPrivilege");
  EnableTokenPrivilege(processToken, u"SeIncreaseQuotaPrivilege");
  HANDLE duplicated = nullptr;
  if (!DuplicateTokenEx(processToken, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &duplicated)) {
    return nullptr;
  }
  ScopedHandle childToken(duplicated);
  if (!SetTokenInformation(duplicated, TokenSessionId, &sessionId, sizeof sessionId)) return nullptr;

  const std::u16string directory = ExeDirectory();
  std::u16string commandLine = u"\"" + ProgramPath() + u"\" --host";
  std::u16string desktop = u"winsta0\\default";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(duplicated, nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, directory.c_str(), &startup,
                            &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

void StopHostChild(HANDLE& child, HANDLE childStopEvent) {
  if (child == nullptr) return;
  if (childStopEvent != nullptr) SetEvent(childStopEvent);
  if (WaitForSingleObject(child, kChildStopGraceMs) == WAIT_TIMEOUT) {
    TerminateProcess(child, 0);
    WaitForSingleObject(child, kTerminateWaitMs);
  }
  CloseHandle(child);
  child = nullptr;
  if (childStopEvent != nullptr) ResetEvent(childStopEvent);
}

void RecordChildExit(DWORD pid, DWORD sessionId, bool gotCode, DWORD exitCode, DWORD error) {
  const std::u16string text =
      gotCode ? FormatText("Brindle host child (pid=%lu, session=%lu) exited unexpectedly with code 0x%08lX (%lu)",
                           static_cast<unsigned long>(pid), static_cast<unsigned long>(sessionId),
                           static_cast<unsigned long>(exitCode), static_cast<unsigned long>(exitCode))
              : FormatText("Brindle host child (pid=%lu, session=%lu) exited unexpectedly (GetExitCodeProcess failed: "
                           "%lu)",
                           static_cast<unsigned long>(pid), static_cast<unsigned long>(sessionId),
                           static_cast<unsigned long>(error));
  OutputDebugStringW((text + u"\n").c_str());
  if (HANDLE source = RegisterEventSourceW(nullptr, u"Brindle")) {
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(source, gotCode && exitCode == 0 ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE, 0, 1001, nullptr, 1,
                 0, strings, nullptr);
    DeregisterEventSource(source);
  }
  WriteExitDiagnostics(gotCode, exitCode);
}

HANDLE CreateSendSasEvent() {
  DWORD error = 0;
  return CreateSystemEvent(u"Global\\Brindle.SendSAS", false, error);
}

void InvokeSendSas() {
  HMODULE module = LoadLibraryExW(u"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return;
  using SendSasFunction = void (*)(BOOL);
  if (FARPROC address = GetProcAddress(module, "SendSAS")) {
    reinterpret_cast<SendSasFunction>(reinterpret_cast<void (*)()>(address))(FALSE);
  }
  FreeLibrary(module);
}

void ServiceMain(DWORD, LPWSTR*) {
  gStatusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ServiceControlHandler, nullptr);
  if (gStatusHandle == nullptr) return;
  ReportServiceStatus(SERVICE_START_PENDING, 0, kStartWaitHintMs);

  // The first call that fails names the error: later calls would overwrite the last error.
  DWORD failure = ERROR_SUCCESS;
  ScopedHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent) failure = GetLastError();
  ScopedHandle sessionEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!sessionEvent && failure == ERROR_SUCCESS) failure = GetLastError();
  DWORD childStopError = ERROR_SUCCESS;
  ScopedHandle childStopEvent(CreateSystemEvent(u"Global\\Brindle.ServiceStop", true, childStopError));
  if (!childStopEvent && failure == ERROR_SUCCESS) failure = childStopError;
  if (failure != ERROR_SUCCESS) {
    ReportServiceStatus(SERVICE_STOPPED, failure, 0);
    return;
  }
  gStopEvent = stopEvent.get();
  gSessionEvent = sessionEvent.get();
  ReportServiceStatus(SERVICE_RUNNING, 0, 0);

  EnsureFirewallRules(ProgramPath());
  ScopedHandle sasEvent(EnsureSoftwareSasPolicy() ? CreateSendSasEvent() : nullptr);

  HANDLE child = nullptr;
  DWORD childSession = kNoConsoleSession;
  ULONGLONG lastSas = 0;
  while (WaitForSingleObject(stopEvent.get(), 0) != WAIT_OBJECT_0) {
    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session != kNoConsoleSession && (child == nullptr || childSession != session)) {
      StopHostChild(child, childStopEvent.get());
      ResetEvent(childStopEvent.get());
      child = LaunchHostInSession(session);
      childSession = child != nullptr ? session : kNoConsoleSession;
    }
    HANDLE waits[4] = {stopEvent.get(), sessionEvent.get()};
    DWORD count = 2;
    const DWORD sasIndex = sasEvent ? count : MAXIMUM_WAIT_OBJECTS;
    if (sasEvent) waits[count++] = sasEvent.get();
    const DWORD childIndex = child != nullptr ? count : MAXIMUM_WAIT_OBJECTS;
    if (child != nullptr) waits[count++] = child;
    const DWORD result = WaitForMultipleObjects(count, waits, FALSE, child != nullptr ? kChildWaitMs : kIdleWaitMs);
    if (result == WAIT_OBJECT_0) break;
    if (result == WAIT_OBJECT_0 + sasIndex) {
      const ULONGLONG now = GetTickCount64();
      if (lastSas == 0 || now < lastSas || now - lastSas >= kSasSpacingMs) {
        InvokeSendSas();
        lastSas = now == 0 ? 1 : now;
      }
    } else if (result == WAIT_OBJECT_0 + childIndex) {
      DWORD exitCode = 0;
      const bool gotCode = GetExitCodeProcess(child, &exitCode) != FALSE;
      const DWORD error = gotCode ? 0 : GetLastError();
      RecordChildExit(GetProcessId(child), childSession, gotCode, exitCode, error);
      CloseHandle(child);
      child = nullptr;
      if (WaitForSingleObject(stopEvent.get(), 1000) == WAIT_OBJECT_0) break;
    }
  }
  StopHostChild(child, childStopEvent.get());
  gStopEvent = nullptr;
  gSessionEvent = nullptr;
  ReportServiceStatus(SERVICE_STOPPED, 0, 0);
}

int RunService() {
  std::u16string name = kServiceName;
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

}  // namespace brindle
