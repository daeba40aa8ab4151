#include "network/bulk_pacer.h"

#include <algorithm>

namespace brindle {
namespace {

constexpr std::uint64_t kMs = 1000000;  // nanoseconds
constexpr std::uint64_t kSecond = 1000 * kMs;

// Rates in bytes per second.
constexpr std::uint64_t kFirstLimit = 0x200000;       // 2 MiB/s: what a first congestion allows
constexpr std::uint64_t kHalvingThreshold = 0xFFFFF;  // above this a cut halves the rate
constexpr std::uint64_t kFloorRate = 0x80000;         // 512 KiB/s: bulk transfers never stall
constexpr std::uint64_t kUnlimitedAbove = 0x1FFFFFF;  // past 32 MiB/s pacing buys nothing
constexpr std::uint64_t kHoldAfterChange = 500 * kMs;  // lets the estimator see the last cut first
constexpr std::uint64_t kQuietBeforeGrowth = 2 * kSecond;
constexpr std::uint64_t kGrowthStep = kSecond;
// Up to this much idle time is reused as a burst, so that a sender's own gaps are not lost.
constexpr std::uint64_t kLookBack = 20 * kMs;
// bytes x 1e9 overflows 64 bits from here on; such bookings are capped instead.
constexpr std::uint64_t kHugeBooking = 18446744074ull;
constexpr std::uint64_t kHugeBookingDuration = 250 * kMs;
constexpr std::uint64_t kSliceWithCancel = 50 * kMs;  // how soon a cancel is seen
constexpr std::uint64_t kSliceWithoutCancel = 250 * kMs;
constexpr std::uint64_t kSmallestSleep = kMs;

}  // namespace

std::uint64_t BulkPacerClockNs() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(value.QuadPart), 1);
  }();
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  const auto ticks = static_cast<std::uint64_t>(count.QuadPart);
  // Split so that the product cannot overflow.
  return (ticks % frequency) * kSecond / frequency + (ticks / frequency) * kSecond;
}

BulkPacer::BulkPacer() : BulkPacer(BulkPacerClockNs, [](DWORD milliseconds) { Sleep(milliseconds); }) {}

BulkPacer::BulkPacer(Clock clock, Sleeper sleeper) : clock_(std::move(clock)), sleeper_(std::move(sleeper)) {}

void BulkPacer::AddStream() {
  std::lock_guard lock(mutex_);
  ++activeStreams_;
}

void BulkPacer::RemoveStream() {
  std::lock_guard lock(mutex_);
  if (activeStreams_ > 0) --activeStreams_;
  if (activeStreams_ == 0) {
    rate_.store(0, std::memory_order_release);
    lastCongestion_ = 0;
    lastRateChange_ = 0;
    nextFree_ = 0;
  }
}

void BulkPacer::OnCongestion() {
  const std::uint64_t now = clock_();
  std::lock_guard lock(mutex_);
  if (activeStreams_ <= 0) return;
  lastCongestion_ = now;
  const std::uint64_t rate = rate_.load(std::memory_order_relaxed);
  if (rate != 0 && (now < lastRateChange_ || now - lastRateChange_ < kHoldAfterChange)) return;
  lastRateChange_ = now;
  const std::uint64_t cut = rate == 0 ? kFirstLimit : rate > kHalvingThreshold ? rate / 2 : kFloorRate;
  rate_.store(cut, std::memory_order_release);
}

std::uint64_t BulkPacer::GrownRate(std::uint64_t now, std::uint64_t rate) {
  if (now < lastCongestion_ + kQuietBeforeGrowth) return rate;
  const std::uint64_t from = std::max(lastRateChange_, lastCongestion_ + kGrowthStep);
  if (now < from) return rate;
  const std::uint64_t steps = (now - from) / kGrowthStep;
  if (steps == 0) return rate;
  // The loop ends within a few dozen steps: each multiplies by 1.5 until the rate is unlimited.
  for (std::uint64_t step = 0; step < steps; ++step) {
    rate += rate / 2;
    if (rate > kUnlimitedAbove) {
      nextFree_ = 0;
      return 0;
    }
  }
  lastRateChange_ = from + steps * kGrowthStep;
  return rate;
}

std::uint64_t BulkPacer::Reserve(std::uint64_t bytes) {
  if (bytes == 0 || rate_.load(std::memory_order_acquire) == 0) return 0;  // the common, lock-free case
  const std::uint64_t now = clock_();
  std::lock_guard lock(mutex_);
  std::uint64_t rate = rate_.load(std::memory_order_relaxed);
  if (rate == 0) return 0;
  const std::uint64_t grown = GrownRate(now, rate);
  if (grown != rate) rate_.store(grown, std::memory_order_release);
  rate = grown;
  if (rate == 0) return 0;
  const std::uint64_t duration = bytes >= kHugeBooking ? kHugeBookingDuration : bytes * kSecond / rate;
  const std::uint64_t start = std::max(nextFree_, now > kLookBack ? now - kLookBack : 0);
  nextFree_ = start + duration;
  return nextFree_ > now ? nextFree_ : 0;
}

void BulkPacer::Throttle(std::uint64_t bytes, const std::atomic<bool>* cancel) {
  const std::uint64_t deadline = Reserve(bytes);
  if (deadline == 0) return;
  const std::uint64_t slice = cancel != nullptr ? kSliceWithCancel : kSliceWithoutCancel;
  while (cancel == nullptr || !cancel->load(std::memory_order_acquire)) {
    const std::uint64_t now = clock_();
    if (now >= deadline || rate_.load(std::memory_order_acquire) == 0) return;
    const std::uint64_t wait = std::min(slice, deadline - now);
    if (wait < kSmallestSleep) return;
    sleeper_(static_cast<DWORD>(wait / kMs));
  }
}

BulkPacer& GetBulkPacer() {
  static BulkPacer pacer;
  return pacer;
}

void BulkPacerAddStream() { GetBulkPacer().AddStream(); }
void BulkPacerRemoveStream() { GetBulkPacer().RemoveStream(); }
void BulkPacerOnCongestion() { GetBulkPacer().OnCongestion(); }
std::uint64_t BulkPacerReserve(std::uint64_t bytes) { return GetBulkPacer().Reserve(bytes); }
void BulkPacerThrottle(std::uint64_t bytes, const std::atomic<bool>* cancel) {
  GetBulkPacer().Throttle(bytes, cancel);
}

}  // namespace brindle
