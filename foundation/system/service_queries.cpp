#include "foundation/system/service_queries.h"

#include "foundation/system/scoped_service_handle.h"
#include "platform/windows.h"

namespace brindle {

bool IsServiceInstalled() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  if (!service) return false;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  return QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed) != FALSE;
}

ServiceChildExit ReadServiceChildExit() {
  ServiceChildExit exit;
  DWORD code = 0;
  DWORD size = sizeof code;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kServiceDiagKey, u"LastChildExitCode", RRF_RT_REG_DWORD, nullptr, &code,
                   &size) == ERROR_SUCCESS &&
      size == sizeof code) {
    exit.hasCode = true;
    exit.code = code;
  }
  WCHAR at[64] = {};  // 128 bytes, zeroed
  size = sizeof at;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kServiceDiagKey, u"LastChildExitAt", RRF_RT_REG_SZ, nullptr, at, &size) ==
      ERROR_SUCCESS) {
    for (WCHAR unit : at) {
      if (unit == u'\0') break;
      if (unit >= 32 && unit <= 126) exit.at += static_cast<char>(unit);
    }
  }
  return exit;
}

}  // namespace brindle
