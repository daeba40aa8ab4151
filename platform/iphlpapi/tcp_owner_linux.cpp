#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/base/win_errors.h"
#include "platform/iphlpapi/kernel_tcp_rows_linux.h"
#include "platform/iphlpapi/socket_holders_linux.h"
#include "platform/iphlpapi/tcp_owner.h"
#include "platform/iphlpapi/tcp_socket_lookup_linux.h"

namespace {

using brindle::platform::SocketHolder;

// Holders found by earlier lookups, by socket inode. An entry is trusted only after one readlink
// shows the holder still has the socket, so a reused inode or a closed descriptor costs a walk,
// never a wrong owner. Replaced whole by every walk, so it holds at most the sockets of one walk.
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
    holders_[inode] = holder;
  }
  void ReplaceAll(std::unordered_map<unsigned long, SocketHolder> holders) {
    std::lock_guard lock(mutex_);
    holders_ = std::move(holders);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<unsigned long, SocketHolder> holders_;
};

HolderCache& Cache() {
  static HolderCache cache;
  return cache;
}

pid_t FindHolder(unsigned long inode, const DWORD* candidates, DWORD candidateCount) {
  SocketHolder holder;
  if (Cache().Find(inode, &holder) && brindle::platform::HoldsSocket(holder, inode)) return holder.pid;
  for (DWORD i = 0; i < candidateCount; ++i) {
    const auto pid = static_cast<pid_t>(candidates[i]);
    if (pid <= 0) continue;
    const int descriptor = brindle::platform::FindSocketDescriptor(pid, inode);
    if (descriptor >= 0) {
      Cache().Remember(inode, SocketHolder{pid, descriptor});
      return pid;
    }
  }
  auto all = brindle::platform::AllSocketHolders();
  const auto found = all.find(inode);
  const pid_t pid = found != all.end() ? found->second.pid : 0;
  Cache().ReplaceAll(std::move(all));
  return pid;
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
