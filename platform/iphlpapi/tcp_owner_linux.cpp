#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/iphlpapi/kernel_tcp_rows_linux.h"
#include "platform/iphlpapi/socket_holders_linux.h"
#include "platform/iphlpapi/tcp_owner.h"
#include "platform/iphlpapi/tcp_socket_lookup_linux.h"

namespace {

using brindle::platform::SocketHolder;

// What earlier lookups learned: holders by socket inode, and the processes that held the sockets
// asked about most recently. An entry is trusted only after one readlink shows the holder still
// has the socket, so a reused inode or a closed descriptor costs a search, never a wrong owner.
// The holders are replaced whole by every walk and cleared when they pass a bound.
class HolderCache {
 public:
  bool Find(unsigned long inode, SocketHolder* holder) {
    std::lock_guard lock(mutex_);
    const auto found = holders_.find(inode);
    if (found == holders_.end()) return false;
    *holder = found->second;
    return true;
  }
  void Remember(unsigned long inode, const SocketHolder& holder) {
    std::lock_guard lock(mutex_);
    // Sockets found without a walk add up between walks; those of closed connections go at once.
    if (holders_.size() >= kMaxHolders) holders_.clear();
    holders_[inode] = holder;
    std::erase(recentOwners_, holder.pid);
    recentOwners_.insert(recentOwners_.begin(), holder.pid);
    if (recentOwners_.size() > kRecentOwners) recentOwners_.pop_back();
  }
  void ReplaceAll(std::unordered_map<unsigned long, SocketHolder> holders) {
    std::lock_guard lock(mutex_);
    holders_ = std::move(holders);
  }
  std::vector<pid_t> RecentOwners() {
    std::lock_guard lock(mutex_);
    return recentOwners_;
  }

 private:
  // A client that connects once tends to connect again (the tray, the panel, a browser's proxy):
  // its next connection is found among its own descriptors instead of by a walk.
  static constexpr std::size_t kRecentOwners = 8;
  static constexpr std::size_t kMaxHolders = 4096;
  std::mutex mutex_;
  std::unordered_map<unsigned long, SocketHolder> holders_;
  std::vector<pid_t> recentOwners_;  // most recent first
};

HolderCache& Cache() {
  static HolderCache cache;
  return cache;
}

// Looks for the socket among the descriptors of one process.
bool FoundIn(pid_t pid, unsigned long inode) {
  if (pid <= 0) return false;
  const int descriptor = brindle::platform::FindSocketDescriptor(pid, inode);
  if (descriptor < 0) return false;
  Cache().Remember(inode, SocketHolder{pid, descriptor});
  return true;
}

pid_t FindHolder(unsigned long inode, const DWORD* candidates, DWORD candidateCount) {
  SocketHolder holder;
  if (Cache().Find(inode, &holder) && brindle::platform::HoldsSocket(holder, inode)) {
    Cache().Remember(inode, holder);
    return holder.pid;
  }
  for (DWORD i = 0; i < candidateCount; ++i) {
    if (FoundIn(static_cast<pid_t>(candidates[i]), inode)) return static_cast<pid_t>(candidates[i]);
  }
  for (const pid_t pid : Cache().RecentOwners()) {
    if (FoundIn(pid, inode)) return pid;
  }
  auto all = brindle::platform::AllSocketHolders();
  const auto found = all.find(inode);
  const SocketHolder walked = found != all.end() ? found->second : SocketHolder{};
  Cache().ReplaceAll(std::move(all));
  if (walked.pid > 0) Cache().Remember(inode, walked);
  return walked.pid;
}

std::uint16_t Port16(DWORD port) { return static_cast<std::uint16_t>(port & 0xFFFF); }

// The socket behind the entry: by the kernel's socket diagnostics, or from its table when the
// kernel offers none. dwState is filled.
std::optional<unsigned long> FindSocketInode(MIB_TCPROW_OWNER_PID& entry) {
  const brindle::platform::TcpFourTuple wanted{entry.dwLocalAddr, Port16(entry.dwLocalPort), entry.dwRemoteAddr,
                                               Port16(entry.dwRemotePort)};
  brindle::platform::TcpSocketIdentity identity;
  switch (brindle::platform::LookUpTcpSocket(wanted, &identity)) {
    case brindle::platform::TcpLookupResult::kFound:
      entry.dwState = brindle::platform::MibTcpState(identity.kernelState);
      return identity.inode;
    case brindle::platform::TcpLookupResult::kAbsent:
      return std::nullopt;
    case brindle::platform::TcpLookupResult::kFailed:
      break;
  }
  for (const brindle::platform::KernelTcpRow& kernelRow : brindle::platform::ReadKernelTcpTable()) {
    const MIB_TCPROW_OWNER_PID& row = kernelRow.row;
    if (row.dwState != MIB_TCP_STATE_LISTEN && row.dwLocalAddr == wanted.localAddr &&
        row.dwRemoteAddr == wanted.remoteAddr && Port16(row.dwLocalPort) == wanted.localPort &&
        Port16(row.dwRemotePort) == wanted.remotePort) {
      entry.dwState = row.dwState;
      return kernelRow.inode;
    }
  }
  return std::nullopt;
}

}  // namespace

DWORD GetOwnerPidFromTcpEntry(MIB_TCPROW_OWNER_PID* pTcpEntry, const DWORD* pCandidatePids, DWORD dwCandidateCount) {
  if (pTcpEntry == nullptr || (pCandidatePids == nullptr && dwCandidateCount != 0)) return ERROR_INVALID_PARAMETER;
  const std::optional<unsigned long> inode = FindSocketInode(*pTcpEntry);
  if (!inode) return ERROR_NOT_FOUND;
  pTcpEntry->dwOwningPid = *inode != 0 ? static_cast<DWORD>(FindHolder(*inode, pCandidatePids, dwCandidateCount)) : 0;
  return NO_ERROR;
}
