#include "platform/ws2_32/send_fault_seam.h"

#include <atomic>
#include <map>
#include <mutex>

namespace ws2_32_seam {
namespace {

struct Fault {
  int error;
  std::uint32_t remaining;  // 0 = until cleared
};

std::atomic<bool> anyFault{false};
std::mutex faultLock;
std::map<SOCKET, Fault>& Faults() {
  static std::map<SOCKET, Fault> faults;
  return faults;
}

}  // namespace

void SetSendFault(SOCKET s, int wsaError, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(faultLock);
  if (wsaError == 0) {
    Faults().erase(s);
  } else {
    Faults()[s] = {wsaError, count};
  }
  anyFault.store(!Faults().empty(), std::memory_order_release);
}

void ClearSendFaults() {
  std::lock_guard<std::mutex> lock(faultLock);
  Faults().clear();
  anyFault.store(false, std::memory_order_release);
}

int TakeSendFault(SOCKET s) {
  if (!anyFault.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(faultLock);
  auto it = Faults().find(s);
  if (it == Faults().end()) return 0;
  int error = it->second.error;
  if (it->second.remaining != 0 && --it->second.remaining == 0) {
    Faults().erase(it);
    anyFault.store(!Faults().empty(), std::memory_order_release);
  }
  return error;
}

}  // namespace ws2_32_seam
