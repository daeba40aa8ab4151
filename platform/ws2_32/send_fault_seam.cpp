#include "platform/ws2_32/send_fault_seam.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace ws2_32_seam {
namespace {

struct Fault {
  int error;
  std::uint32_t remaining;  // 0 = until cleared
};

// A lossy or rate-limited path behind one socket.
struct Path {
  std::uint32_t lossPerMillion;
  std::uint64_t random;  // xorshift64 state, never 0
  double bytesPerSecond;  // 0 = no limit
  double burstBytes;
  double tokens;
  std::chrono::steady_clock::time_point refilled;
};

std::atomic<bool> anyFault{false};
std::atomic<bool> anyPath{false};
std::mutex faultLock;
std::map<SOCKET, Fault>& Faults() {
  static std::map<SOCKET, Fault> faults;
  return faults;
}

std::map<SOCKET, Path>& Paths() {
  static std::map<SOCKET, Path> paths;
  return paths;
}

Path& PathOf(SOCKET s) {
  auto [it, inserted] = Paths().try_emplace(s, Path{});
  if (inserted) it->second.refilled = std::chrono::steady_clock::now();
  return it->second;
}

void ForgetIdlePath(SOCKET s) {
  auto it = Paths().find(s);
  if (it != Paths().end() && it->second.lossPerMillion == 0 && it->second.bytesPerSecond == 0) Paths().erase(it);
  anyPath.store(!Paths().empty(), std::memory_order_release);
}

std::uint64_t NextRandom(std::uint64_t* state) {
  std::uint64_t x = *state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return *state = x;
}

std::atomic<bool> observing{false};
std::mutex observerLock;
SendObserver& Observer() {
  static SendObserver observer;
  return observer;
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
  Paths().clear();
  anyFault.store(false, std::memory_order_release);
  anyPath.store(false, std::memory_order_release);
}

void SetSendLoss(SOCKET s, std::uint32_t lossPerMillion, std::uint64_t seed) {
  std::lock_guard<std::mutex> lock(faultLock);
  Path& path = PathOf(s);
  path.lossPerMillion = lossPerMillion > 1000000 ? 1000000 : lossPerMillion;
  path.random = seed ? seed : 0x9E3779B97F4A7C15ull;
  ForgetIdlePath(s);
}

void SetSendRateLimit(SOCKET s, std::uint64_t bitsPerSecond, std::uint32_t burstBytes) {
  std::lock_guard<std::mutex> lock(faultLock);
  Path& path = PathOf(s);
  path.bytesPerSecond = static_cast<double>(bitsPerSecond) / 8;
  path.burstBytes = burstBytes;
  path.tokens = burstBytes;
  path.refilled = std::chrono::steady_clock::now();
  ForgetIdlePath(s);
}

bool DropSend(SOCKET s, std::size_t length) {
  if (!anyPath.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(faultLock);
  auto it = Paths().find(s);
  if (it == Paths().end()) return false;
  Path& path = it->second;
  if (path.lossPerMillion != 0 && NextRandom(&path.random) % 1000000 < path.lossPerMillion) return true;
  if (path.bytesPerSecond == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  path.tokens += std::chrono::duration<double>(now - path.refilled).count() * path.bytesPerSecond;
  if (path.tokens > path.burstBytes) path.tokens = path.burstBytes;
  path.refilled = now;
  if (path.tokens < static_cast<double>(length)) return true;
  path.tokens -= static_cast<double>(length);
  return false;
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

void SetSendObserver(SendObserver observer) {
  std::lock_guard<std::mutex> lock(observerLock);
  Observer() = std::move(observer);
  observing.store(static_cast<bool>(Observer()), std::memory_order_release);
}

bool ObservingSends() { return observing.load(std::memory_order_relaxed); }

void ObserveSend(SOCKET s, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(observerLock);
  if (Observer()) Observer()(s, bytes);
}

}  // namespace ws2_32_seam
