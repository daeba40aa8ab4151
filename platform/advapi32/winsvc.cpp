#include "platform/advapi32/winsvc.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/advapi32/service_handles.h"
#include "platform/advapi32/service_registry.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

// What a standard user may ask of a service: queries only.
constexpr DWORD kQueryRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                               SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;
constexpr DWORD kManagerUserRights = SC_MANAGER_CONNECT | 0x0004 /* enumerate */ | 0x0010 /* lock status */ |
                                     READ_CONTROL;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string Text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// A double-NUL-terminated list as the '/'-separated form of the registry.
std::u16string DependencyList(LPCWSTR list) {
  std::u16string joined;
  for (const WCHAR* p = list; p != nullptr && *p != u'\0'; p += std::u16string(p).size() + 1) {
    if (!joined.empty()) joined += u'/';
    joined += p;
  }
  return joined;
}

}  // namespace

ServiceControlObject::ServiceControlObject(std::u16string service, DWORD access)
    : KernelObject(ObjectType::kOther), service_(std::move(service)), access_(access) {
  if (!service_.empty()) hold_ = HoldService(service_);
}

ServiceControlObject::~ServiceControlObject() {
  if (hold_ >= 0) {
    close(hold_);
    RemoveIfDeletable(service_);
  }
}

bool MayAdministerServices() { return IsProcessLocalSystem() || IsProcessMarkedElevated(); }

std::shared_ptr<ServiceControlObject> LookupManager(SC_HANDLE handle) {
  auto object = std::dynamic_pointer_cast<ServiceControlObject>(LookupHandle(handle, ObjectType::kOther));
  if (!object || !object->isManager()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

std::shared_ptr<ServiceControlObject> LookupService(SC_HANDLE handle, DWORD rights) {
  auto object = std::dynamic_pointer_cast<ServiceControlObject>(LookupHandle(handle, ObjectType::kOther));
  if (!object || object->isManager()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!object->Allows(rights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

}  // namespace brindle::platform

using namespace brindle::platform;

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if ((lpMachineName != nullptr && lpMachineName[0] != u'\0') || lpDatabaseName != nullptr) {
    SetLastError(lpMachineName != nullptr && lpMachineName[0] != u'\0' ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return nullptr;
  }
  if ((dwDesiredAccess & ~kManagerUserRights) != 0 && !MayAdministerServices()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return InsertHandle(std::make_shared<ServiceControlObject>(std::u16string(), dwDesiredAccess));
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (!LookupManager(hSCManager)) return nullptr;
  if (lpServiceName == nullptr || lpServiceName[0] == u'\0') {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  const std::u16string name(lpServiceName);
  if (!IsServiceRegistered(name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if ((dwDesiredAccess & ~kQueryRights) != 0 && !MayAdministerServices()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return InsertHandle(std::make_shared<ServiceControlObject>(name, dwDesiredAccess));
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR, LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                         LPCWSTR lpPassword) {
  auto manager = LookupManager(hSCManager);
  if (!manager) return nullptr;
  if (!manager->Allows(SC_MANAGER_CREATE_SERVICE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (lpServiceName == nullptr || lpServiceName[0] == u'\0' || lpBinaryPathName == nullptr ||
      lpBinaryPathName[0] == u'\0' || dwServiceType != SERVICE_WIN32_OWN_PROCESS || lpdwTagId != nullptr ||
      lpServiceStartName != nullptr || lpPassword != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string name(lpServiceName);
  if (IsServiceRegistered(name)) {
    SetLastError(IsMarkedForDelete(name) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  ServiceConfig config;
  config.serviceType = dwServiceType;
  config.startType = dwStartType;
  config.errorControl = dwErrorControl;
  config.binaryPath = lpBinaryPathName;
  config.dependencies = DependencyList(lpDependencies);
  config.displayName = lpDisplayName == nullptr ? name : std::u16string(lpDisplayName);
  if (!RegisterService(name) || !WriteServiceConfig(name, config)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return InsertHandle(std::make_shared<ServiceControlObject>(name, dwDesiredAccess));
}

BOOL ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                          LPCWSTR lpBinaryPathName, LPCWSTR, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                          LPCWSTR lpServiceStartName, LPCWSTR lpPassword, LPCWSTR lpDisplayName) {
  auto service = LookupService(hService, SERVICE_CHANGE_CONFIG);
  if (!service) return FALSE;
  if (IsMarkedForDelete(service->service())) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (lpdwTagId != nullptr || (lpServiceStartName != nullptr && lpServiceStartName[0] != u'\0') ||
      (lpPassword != nullptr && lpPassword[0] != u'\0') ||
      (dwServiceType != SERVICE_NO_CHANGE && dwServiceType != SERVICE_WIN32_OWN_PROCESS)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  ServiceConfig config = ReadServiceConfig(service->service()).value_or(ServiceConfig{});
  if (dwServiceType != SERVICE_NO_CHANGE) config.serviceType = dwServiceType;
  if (dwStartType != SERVICE_NO_CHANGE) config.startType = dwStartType;
  if (dwErrorControl != SERVICE_NO_CHANGE) config.errorControl = dwErrorControl;
  if (lpBinaryPathName != nullptr) config.binaryPath = lpBinaryPathName;
  if (lpDependencies != nullptr) config.dependencies = DependencyList(lpDependencies);
  if (lpDisplayName != nullptr) config.displayName = lpDisplayName;
  return WriteServiceConfig(service->service(), config) ? TRUE : Fail(ERROR_ACCESS_DENIED);
}

BOOL ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  auto service = LookupService(hService, SERVICE_CHANGE_CONFIG);
  if (!service) return FALSE;
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION) return Fail(ERROR_INVALID_LEVEL);
  if (lpInfo == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (IsMarkedForDelete(service->service())) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  ServiceConfig config = ReadServiceConfig(service->service()).value_or(ServiceConfig{});
  config.description = Text(static_cast<SERVICE_DESCRIPTIONW*>(lpInfo)->lpDescription);
  return WriteServiceConfig(service->service(), config) ? TRUE : Fail(ERROR_ACCESS_DENIED);
}

BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                         LPDWORD pcbBytesNeeded) {
  auto service = LookupService(hService, SERVICE_QUERY_CONFIG);
  if (!service) return FALSE;
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const ServiceConfig config = ReadServiceConfig(service->service()).value_or(ServiceConfig{});
  std::u16string dependencies = config.dependencies;
  for (auto& c : dependencies) {
    if (c == u'/') c = u'\0';
  }
  dependencies.push_back(u'\0');  // the list's own terminator, after the last name's
  const std::u16string account = u"LocalSystem";
  const std::u16string* texts[] = {&config.binaryPath, &dependencies, &account, &config.displayName};
  DWORD needed = sizeof(QUERY_SERVICE_CONFIGW) + sizeof(WCHAR);  // the empty group
  for (const auto* text : texts) needed += static_cast<DWORD>((text->size() + 1) * sizeof(WCHAR));
  *pcbBytesNeeded = needed;
  if (lpServiceConfig == nullptr || cbBufSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* strings = reinterpret_cast<WCHAR*>(lpServiceConfig + 1);
  auto place = [&strings](const std::u16string& text) {
    WCHAR* start = strings;
    std::memcpy(strings, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    strings += text.size() + 1;
    return start;
  };
  lpServiceConfig->dwServiceType = config.serviceType;
  lpServiceConfig->dwStartType = config.startType;
  lpServiceConfig->dwErrorControl = config.errorControl;
  lpServiceConfig->dwTagId = 0;
  lpServiceConfig->lpBinaryPathName = place(config.binaryPath);
  lpServiceConfig->lpLoadOrderGroup = place(u"");
  lpServiceConfig->lpDependencies = place(dependencies);
  lpServiceConfig->lpServiceStartName = place(account);
  lpServiceConfig->lpDisplayName = place(config.displayName);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  auto service = LookupService(hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (lpBuffer == nullptr || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  const auto pid = RunningServiceProcess(service->service());
  const auto reported = ReadReportedStatus(service->service());
  if (pid) {
    // A service started by the control manager reports its own state; an outside program's
    // stand-in runs while its process lives.
    const bool reports = reported && reported->pid == *pid;
    status.dwCurrentState = reports ? reported->state : SERVICE_RUNNING;
    status.dwControlsAccepted = reports ? reported->controls : SERVICE_ACCEPT_STOP;
    status.dwWaitHint = reports ? reported->waitHint : 0;
    status.dwProcessId = *pid;
  } else {
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwWin32ExitCode = reported ? reported->exitCode : 0;
  }
  std::memcpy(lpBuffer, &status, sizeof status);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE hService) {
  auto service = LookupService(hService, DELETE);
  if (!service) return FALSE;
  if (IsMarkedForDelete(service->service())) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  return MarkForDelete(service->service()) ? TRUE : Fail(ERROR_ACCESS_DENIED);
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  if (!std::dynamic_pointer_cast<ServiceControlObject>(LookupHandle(hSCObject, ObjectType::kOther))) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  RemoveHandle(hSCObject);
  return TRUE;
}
