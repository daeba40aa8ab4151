// One process-wide pacer that keeps bulk transfers (HTTP file downloads, browser uploads) from
// starving the real-time streams. Unlimited (and lock-free) while no session reports congestion;
// a congestion signal cuts the bulk rate, quiet seconds grow it back. Senders book their bytes on
// one shared timeline and sleep until their booking is due.
//
// Called from any connection thread and from session callbacks; every change is made under the
// pacer's mutex, sleeping happens outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/windows.h"

namespace brindle {

class BulkPacer {
 public:
  using Clock = std::function<std::uint64_t()>;  // nanoseconds
  using Sleeper = std::function<void(DWORD milliseconds)>;

  // The performance-counter clock and Sleep by default; tests pass their own.
  BulkPacer();
  BulkPacer(Clock clock, Sleeper sleeper);

  void AddStream();
  // The last stream's end makes the pacer unlimited again and forgets every time.
  void RemoveStream();
  // A session's bandwidth estimate dropped: cut the rate (at most once per 500 ms).
  void OnCongestion();
  // Books the bytes; the nanosecond time they are due, or 0 when the sender may go on at once.
  std::uint64_t Reserve(std::uint64_t bytes);
  // Books the bytes and sleeps until they are due, the pacer becomes unlimited, or the cancel
  // flag (optional) is set.
  void Throttle(std::uint64_t bytes, const std::atomic<bool>* cancel);

  // Bytes per second; 0 = unlimited.
  std::uint64_t rate() const { return rate_.load(std::memory_order_acquire); }

 private:
  // Grows the rate for each whole quiet second; under mutex_, with a non-zero rate.
  std::uint64_t GrownRate(std::uint64_t now, std::uint64_t rate);

  const Clock clock_;
  const Sleeper sleeper_;
  std::atomic<std::uint64_t> rate_{0};
  std::mutex mutex_;
  std::int32_t activeStreams_ = 0;
  std::uint64_t lastCongestion_ = 0;  // 0 = none
  std::uint64_t lastRateChange_ = 0;
  std::uint64_t nextFree_ = 0;  // end of the latest booking; 0 = none
};

// Nanoseconds of the performance counter.
std::uint64_t BulkPacerClockNs();

BulkPacer& GetBulkPacer();
void BulkPacerAddStream();
void BulkPacerRemoveStream();
void BulkPacerOnCongestion();
std::uint64_t BulkPacerReserve(std::uint64_t bytes);
void BulkPacerThrottle(std::uint64_t bytes, const std::atomic<bool>* cancel);

}  // namespace brindle
