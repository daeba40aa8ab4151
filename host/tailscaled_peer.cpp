#include "host/tailscaled_peer.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/advapi32/winsvc.h"
#include "platform/iphlpapi/tcp_owner.h"
#include "platform/kernel32/tlhelp32.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kLoopbackNetworkOrder = 0x0100007F;  // 127.0.0.1 as it sits in memory

DWORD NetworkOrderPort(int port) {
  return static_cast<DWORD>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
}

// The owner of the client end of this very connection; 0 when unknown. The service's process,
// the usual owner, is looked at first.
DWORD ConnectionOwner(int clientPort, int serverPort, std::optional<DWORD> service) {
  MIB_TCPROW_OWNER_PID row{};
  row.dwLocalAddr = kLoopbackNetworkOrder;
  row.dwLocalPort = NetworkOrderPort(clientPort);
  row.dwRemoteAddr = kLoopbackNetworkOrder;
  row.dwRemotePort = NetworkOrderPort(serverPort);
  const DWORD candidate = service.value_or(0);
  if (GetOwnerPidFromTcpEntry(&row, &candidate, service ? 1 : 0) != NO_ERROR) return 0;
  return row.dwOwningPid;
}

std::optional<DWORD> TailscaleServiceProcess() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  std::optional<DWORD> pid;
  if (SC_HANDLE service = OpenServiceW(manager, u"Tailscale", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                             &needed) &&
        status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != 0) {
      pid = status.dwProcessId;
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return pid;
}

bool IsTailscaledImageName(const std::u16string& fileName) {
  return ToLowerAscii(WideToUtf8(fileName)) == "tailscaled.exe";
}

bool RunsAsLocalSystem(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  bool localSystem = false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size >= sizeof(TOKEN_USER)) {
    std::vector<std::uint8_t> buffer(size);
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      localSystem = IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
    }
  }
  CloseHandle(token);
  return localSystem;
}

enum class OwnerCheck { kPeer, kNotPeer, kAccessDenied };

// What was found about the owners of recent connections, kept while each of those very processes
// runs: a process's program and account stay what they were when it started, and its open handle
// (unlike its id) never names a later process. A client that sends many requests is judged once.
class OwnerVerdicts {
 public:
  std::optional<bool> Find(DWORD owner) {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->owner != owner) continue;
      if (WaitForSingleObject(entry->process.get(), 0) == WAIT_TIMEOUT) return entry->peer;
      entries_.erase(entry);  // that process has ended: the id may now be another's
      return std::nullopt;
    }
    return std::nullopt;
  }
  void Remember(DWORD owner, ScopedHandle process, bool peer) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{owner, std::move(process), peer});
  }

 private:
  struct Entry {
    DWORD owner;
    ScopedHandle process;
    bool peer;
  };
  static constexpr std::size_t kEntries = 16;  // the host's usual local clients, with room to spare
  std::mutex mutex_;
  std::vector<Entry> entries_;  // oldest first
};

OwnerVerdicts& Verdicts() {
  static OwnerVerdicts verdicts;
  return verdicts;
}

// A process of Tailscale's own program running as LocalSystem is its proxy.
OwnerCheck CheckOwnerProcess(DWORD owner) {
  if (const std::optional<bool> known = Verdicts().Find(owner)) return *known ? OwnerCheck::kPeer : OwnerCheck::kNotPeer;
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? OwnerCheck::kAccessDenied : OwnerCheck::kNotPeer;
  bool peer = false;
  WCHAR image[MAX_PATH];
  DWORD length = MAX_PATH;
  if (QueryFullProcessImageNameW(process.get(), 0, image, &length)) {
    peer = IsTailscaledImageName(PathFileName(std::u16string(image, length))) && RunsAsLocalSystem(process.get());
    Verdicts().Remember(owner, std::move(process), peer);
  }
  return peer ? OwnerCheck::kPeer : OwnerCheck::kNotPeer;
}

// For an owner this process may not open: a child of the service running Tailscale's program.
bool IsChildOfService(DWORD owner, DWORD service) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool peer = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != owner) continue;
    peer = entry.th32ParentProcessID == service && IsTailscaledImageName(entry.szExeFile);
    break;
  }
  CloseHandle(snapshot);
  return peer;
}

}  // namespace

bool IsTailscaledPeer(int clientPort, int serverPort) {
  if (clientPort < 1 || clientPort > 65535 || serverPort < 1 || serverPort > 65535) return false;
  const std::optional<DWORD> service = TailscaleServiceProcess();
  const DWORD owner = ConnectionOwner(clientPort, serverPort, service);
  if (owner == 0) return false;
  if (service && owner == *service) return true;
  switch (CheckOwnerProcess(owner)) {
    case OwnerCheck::kPeer:
      return true;
    case OwnerCheck::kAccessDenied:
      return service && IsChildOfService(owner, *service);
    case OwnerCheck::kNotPeer:
      return false;
  }
  return false;
}

}  // namespace brindle
