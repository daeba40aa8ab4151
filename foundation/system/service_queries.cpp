#include "foundation/system/service_queries.h"

#include "platform/advapi32/winsvc.h"
#include "platform/windows.h"

namespace brindle {

bool IsServiceInstalled() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  bool installed = false;
  if (SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    installed = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                     sizeof status, &needed) != FALSE;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return installed;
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
