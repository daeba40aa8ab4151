/*
 * Feeds hand-written clock values to the liveness tracker and the request throttle, so no test
 * waits for real time. The tracker keeps state between polls, so the polls of a scenario must run
 * in order on one tracker. The throttle's whole state is one atomic stamp, which lets the last
 * test share it between threads.
 */
#include "session/liveness_tracker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "session/request_throttle.h"

namespace brindle {
namespace {

struct Poll {
  std::uint64_t nowMs;
  bool connected, inbound;
  std::uint64_t progress, framesSent;
  bool dead;
};

TEST(LivenessTrackerTest, SilentBrowserWhileFramesLeave) {
  // The limit is 8000 ms and inclusive: after progress at 1000, 8999 is still alive and 9000 is
  // dead. In the still picture the poll at 20000 shows no new frames and restarts the clock, so
  // 27000 is only 7 seconds later.
  struct Scenario {
    const char* name;
    std::vector<Poll> polls;
  };
  const Scenario scenarios[] = {
      {"silent for 8 s while frames leave",
       {{1000, true, true, 5, 10, false}, {5000, true, true, 5, 20, false}, {8999, true, true, 5, 30, false},
        {9000, true, true, 5, 40, true}}},
      {"progress restarts the clock",
       {{1000, true, true, 5, 10, false}, {8000, true, true, 6, 20, false}, {15999, true, true, 6, 30, false},
        {16000, true, true, 6, 40, true}}},
      {"a still picture sends no frames and stays alive",
       {{1000, true, true, 5, 10, false}, {20000, true, true, 5, 10, false}, {27000, true, true, 5, 11, false}}},
      {"no feedback ever seen: never dead",
       {{1000, true, false, 0, 10, false}, {20000, true, false, 0, 30, false}, {40000, true, false, 0, 60, false}}},
      {"not connected leaves the tracker alone",
       {{1000, false, true, 5, 10, false}, {50000, false, true, 5, 90, false}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    LivenessTracker tracker;
    for (const Poll& poll : scenario.polls) {
      SCOPED_TRACE(poll.nowMs);
      EXPECT_EQ(UpdateLiveness(tracker, poll.nowMs, poll.connected, poll.inbound, poll.progress, poll.framesSent),
                poll.dead);
    }
  }
}

TEST(RequestThrottleTest, OneAcceptPerInterval) {
  std::atomic<std::uint64_t> stamp{0};
  EXPECT_TRUE(AcceptThrottled(stamp, 0, 500));  // a time of 0 is stored as 1
  EXPECT_EQ(stamp.load(), 1u);
  // 500 - 1 = 499 is under the interval, while 501 - 1 = 500 reaches it.
  EXPECT_FALSE(AcceptThrottled(stamp, 500, 500));
  EXPECT_TRUE(AcceptThrottled(stamp, 501, 500));
  EXPECT_FALSE(AcceptThrottled(stamp, 400, 500));  // a clock behind the stamp accepts nothing
}

TEST(RequestThrottleTest, SixteenThreadsAtOneInstantGetOneAccept) {
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<int> accepted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (AcceptThrottled(stamp, 123456, 300)) ++accepted;
    });
  }
  // Every thread spins until this store, so the calls overlap as closely as possible.
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(accepted.load(), 1);
}

}  // namespace
}  // namespace brindle
