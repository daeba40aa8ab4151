/*
 * Decides which local port the host is reached on and whether its Windows service is installed.
 * The port comes from the environment once and is then fixed for the process, and the service
 * query depends on it.
 */
#include <mutex>

#include "panel/host_client/panel_host_client.h"
#include "platform/kernel32/wcstoul.h"
#include "platform/advapi32/winsvc.h"
#include "platform/windows.h"

namespace brindle {

std::uint16_t HostPortFromEnvironment() {
  WCHAR text[16] = {};
  const DWORD length = GetEnvironmentVariableW(u"BRINDLE_PANEL_PORT", text, 16);
  // When the buffer is too small the call returns the size it needs, so 16 or more means the text
  // did not fit.
  if (length == 0 || length >= 16) return kDefaultHostPort;
  WCHAR* end = nullptr;
  const ULONG value = wcstoul(text, &end, 10);
  // end shows where parsing stopped: at the start there was no number, and before the terminator
  // there was trailing text, so "8080x" gives the default port.
  if (end == text || *end != 0 || value < 1024 || value > 65535) return kDefaultHostPort;
  return static_cast<std::uint16_t>(value);
}

std::uint16_t LocalHostPort() {
  static std::once_flag once;
  static std::uint16_t port = kDefaultHostPort;
  std::call_once(once, [] { port = HostPortFromEnvironment(); });
  return port;
}

// Compares values, so a variable that names the default port does not count as custom.
bool IsCustomHostPort() { return LocalHostPort() != kDefaultHostPort; }

bool QueryServiceInstalled() {
  if (IsCustomHostPort()) return false;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  bool installed = false;
  if (SC_HANDLE service = OpenServiceW(manager, u"Brindle", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    // Only the success of the query counts; the state is not looked at, so a stopped service is
    // still installed.
    installed = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                                     &needed) != FALSE;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return installed;
}

}  // namespace brindle
