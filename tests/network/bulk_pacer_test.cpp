#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "network/bulk_pacer.h"

namespace brindle {
namespace {

constexpr std::uint64_t kMs = 1000000;
constexpr std::uint64_t kSecond = 1000 * kMs;

// A pacer on a clock the test moves; sleeping moves it too and is recorded.
class FakeClockPacer {
 public:
  FakeClockPacer()
      : pacer_([this] { return now_.load(); },
               [this](DWORD ms) {
                 sleeps_.push_back(ms);
                 now_ += ms * kMs;
               }) {}
  BulkPacer& pacer() { return pacer_; }
  void Set(std::uint64_t ns) { now_ = ns; }
  void Advance(std::uint64_t ns) { now_ += ns; }
  std::uint64_t now() const { return now_.load(); }
  const std::vector<DWORD>& sleeps() const { return sleeps_; }

 private:
  std::atomic<std::uint64_t> now_{100 * kSecond};
  std::vector<DWORD> sleeps_;
  BulkPacer pacer_;
};

TEST(BulkPacerTest, WithoutSessionsNothingWaits) {
  FakeClockPacer fake;
  for (std::uint64_t bytes : {std::uint64_t{1}, std::uint64_t{65536}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(fake.pacer().Reserve(bytes), 0u);
  }
  fake.pacer().OnCongestion();  // no stream: ignored
  EXPECT_EQ(fake.pacer().rate(), 0u);
  fake.pacer().Throttle(1 << 30, nullptr);
  EXPECT_TRUE(fake.sleeps().empty());
}

TEST(BulkPacerTest, CongestionStepsAndHold) {
  FakeClockPacer fake;
  BulkPacer& pacer = fake.pacer();
  pacer.AddStream();
  struct Step {
    std::uint64_t afterMs;  // since the previous step
    std::uint64_t rate;
  };
  const Step steps[] = {
      {0, 2097152},    // first congestion
      {400, 2097152},  // within the 500 ms hold
      {200, 1048576},  // 600 ms after the change: halved
      {500, 524288},   // 1,048,576 is not above the halving threshold: the floor
      {500, 524288},   // the floor stays
      {100, 524288},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rate);
    fake.Advance(step.afterMs * kMs);
    pacer.OnCongestion();
    EXPECT_EQ(pacer.rate(), step.rate);
  }
}

TEST(BulkPacerTest, GrowthByWholeQuietSeconds) {
  struct Case {
    const char* name;
    std::uint64_t firstReserveAfter;
    std::uint64_t rate;
  };
  const Case cases[] = {
      {"1.9 s: still quiet time", 1900 * kMs, 2097152},
      {"2 s: one step", 2 * kSecond, 3145728},
      {"2.9 s: one step", 2900 * kMs, 3145728},
      {"3 s: two steps at once", 3 * kSecond, 4718592},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClockPacer fake;
    fake.pacer().AddStream();
    fake.pacer().OnCongestion();
    fake.Advance(c.firstReserveAfter);
    fake.pacer().Reserve(1);
    EXPECT_EQ(fake.pacer().rate(), c.rate);
  }
  // Later reservations count from the last growth, not from the congestion again.
  FakeClockPacer fake;
  fake.pacer().AddStream();
  fake.pacer().OnCongestion();
  fake.Advance(2 * kSecond);
  fake.pacer().Reserve(1);
  fake.Advance(500 * kMs);
  fake.pacer().Reserve(1);
  EXPECT_EQ(fake.pacer().rate(), 3145728u);
  fake.Advance(500 * kMs);
  fake.pacer().Reserve(1);
  EXPECT_EQ(fake.pacer().rate(), 4718592u);
}

TEST(BulkPacerTest, GrowthPastTheCeilingIsUnlimitedAndClearsBookings) {
  FakeClockPacer fake;
  BulkPacer& pacer = fake.pacer();
  pacer.AddStream();
  pacer.OnCongestion();
  EXPECT_GT(pacer.Reserve(1 << 22), fake.now());  // a booking two seconds long
  // 2 MiB/s x 1.5^7 = 35.8 MB/s is past the ceiling.
  fake.Advance(8 * kSecond);
  EXPECT_EQ(pacer.Reserve(65536), 0u);
  EXPECT_EQ(pacer.rate(), 0u);
  // A new congestion starts from an empty timeline.
  pacer.OnCongestion();
  EXPECT_EQ(pacer.rate(), 2097152u);
  const std::uint64_t due = pacer.Reserve(2097152 / 2);
  EXPECT_EQ(due, fake.now() - 20 * kMs + 500 * kMs);
}

TEST(BulkPacerTest, BackToBackBookingsShareOneTimeline) {
  FakeClockPacer fake;
  BulkPacer& pacer = fake.pacer();
  pacer.AddStream();
  pacer.OnCongestion();
  fake.Advance(600 * kMs);
  pacer.OnCongestion();
  ASSERT_EQ(pacer.rate(), 1048576u);
  const std::uint64_t start = fake.now() - 20 * kMs;
  const std::uint64_t expected[] = {62500000, 125000000, 187500000, 250000000};
  for (std::uint64_t end : expected) {
    SCOPED_TRACE(end);
    EXPECT_EQ(pacer.Reserve(65536), start + end);
  }
  // A small booking that ends before now returns 0 (no wait) but still moves the timeline.
  FakeClockPacer idle;
  idle.pacer().AddStream();
  idle.pacer().OnCongestion();
  EXPECT_EQ(idle.pacer().Reserve(1000), 0u);
  EXPECT_EQ(idle.pacer().Reserve(41943), idle.now() - 20 * kMs + 1000 * kSecond / 2097152 + 41943 * kSecond / 2097152);
}

TEST(BulkPacerTest, HugeBookingsAreCapped) {
  FakeClockPacer fake;
  fake.pacer().AddStream();
  fake.pacer().OnCongestion();
  EXPECT_EQ(fake.pacer().Reserve(18446744074ull), fake.now() - 20 * kMs + 250 * kMs);
  EXPECT_EQ(fake.pacer().Reserve(~std::uint64_t{0}), fake.now() - 20 * kMs + 500 * kMs);
  FakeClockPacer below;
  below.pacer().AddStream();
  below.pacer().OnCongestion();
  EXPECT_EQ(below.pacer().Reserve(18446744073ull), below.now() - 20 * kMs + 18446744073ull * kSecond / 2097152);
}

TEST(BulkPacerTest, ThrottleSleepsInSlices) {
  for (const bool withCancel : {true, false}) {
    SCOPED_TRACE(withCancel ? "with cancel flag" : "without");
    FakeClockPacer fake;
    fake.pacer().AddStream();
    fake.pacer().OnCongestion();
    const std::atomic<bool> cancel{false};
    const std::uint64_t start = fake.now();
    fake.pacer().Throttle(2097152, withCancel ? &cancel : nullptr);  // one second of bytes
    EXPECT_GE(fake.now(), start + 980 * kMs);
    EXPECT_LT(fake.now(), start + 981 * kMs);
    const DWORD slice = withCancel ? 50 : 250;
    ASSERT_FALSE(fake.sleeps().empty());
    for (DWORD ms : fake.sleeps()) EXPECT_LE(ms, slice);
    EXPECT_EQ(fake.sleeps().front(), slice);
  }
}

TEST(BulkPacerTest, RemovingTheLastStreamMakesSleepersContinue) {
  FakeClockPacer fake;
  BulkPacer& pacer = fake.pacer();
  pacer.AddStream();
  pacer.AddStream();
  pacer.OnCongestion();
  pacer.RemoveStream();
  EXPECT_EQ(pacer.rate(), 2097152u) << "one stream is left";
  pacer.RemoveStream();
  EXPECT_EQ(pacer.rate(), 0u);
  pacer.RemoveStream();  // never below zero
  pacer.AddStream();
  pacer.OnCongestion();
  EXPECT_EQ(pacer.rate(), 2097152u);
}

TEST(BulkPacerRealClockTest, CancelAndLastStreamEndALongSleepPromptly) {
  for (const bool byCancel : {true, false}) {
    SCOPED_TRACE(byCancel ? "cancel flag" : "last stream removed");
    BulkPacer pacer;
    pacer.AddStream();
    pacer.OnCongestion();
    std::atomic<bool> cancel{false};
    std::thread sender([&] { pacer.Throttle(2097152 * 5, &cancel); });  // five seconds of bytes
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    if (byCancel) {
      cancel = true;
    } else {
      pacer.RemoveStream();
    }
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
}

TEST(BulkPacerRealClockTest, ClockIsMonotonicNanoseconds) {
  const std::uint64_t first = BulkPacerClockNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t second = BulkPacerClockNs();
  EXPECT_GE(second - first, 19 * kMs);
  EXPECT_LT(second - first, 2 * kSecond);
}

}  // namespace
}  // namespace brindle
