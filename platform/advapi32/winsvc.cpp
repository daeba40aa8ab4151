#include "platform/advapi32/winsvc.h"

#include <memory>
#include <string>

#include "platform/advapi32/service_registry.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace brindle::platform {
namespace {

class ServiceControlObject final : public KernelObject {
 public:
  explicit ServiceControlObject(std::u16string service) : KernelObject(ObjectType::kOther), service_(std::move(service)) {}
  bool isManager() const { return service_.empty(); }
  const std::u16string& service() const { return service_; }

 private:
  const std::u16string service_;  // empty for the manager
};

std::shared_ptr<ServiceControlObject> LookupServiceControl(SC_HANDLE handle) {
  auto object = std::dynamic_pointer_cast<ServiceControlObject>(LookupHandle(handle, ObjectType::kOther));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace
}  // namespace brindle::platform

using brindle::platform::LookupServiceControl;
using brindle::platform::ServiceControlObject;

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD) {
  if ((lpMachineName != nullptr && lpMachineName[0] != u'\0') || lpDatabaseName != nullptr) {
    SetLastError(lpMachineName != nullptr && lpMachineName[0] != u'\0' ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return nullptr;
  }
  return brindle::platform::InsertHandle(std::make_shared<ServiceControlObject>(std::u16string()));
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD) {
  auto manager = LookupServiceControl(hSCManager);
  if (!manager || !manager->isManager()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (lpServiceName == nullptr || lpServiceName[0] == u'\0') {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  const std::u16string name(lpServiceName);
  if (!brindle::platform::IsServiceRegistered(name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  return brindle::platform::InsertHandle(std::make_shared<ServiceControlObject>(name));
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  auto service = LookupServiceControl(hService);
  if (!service || service->isManager()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (InfoLevel != SC_STATUS_PROCESS_INFO) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (pcbBytesNeeded == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (lpBuffer == nullptr || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  const auto pid = brindle::platform::RunningServiceProcess(service->service());
  status.dwCurrentState = pid ? SERVICE_RUNNING : SERVICE_STOPPED;
  status.dwProcessId = pid.value_or(0);
  *reinterpret_cast<SERVICE_STATUS_PROCESS*>(lpBuffer) = status;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  if (!LookupServiceControl(hSCObject)) return FALSE;
  brindle::platform::RemoveHandle(hSCObject);
  return TRUE;
}
