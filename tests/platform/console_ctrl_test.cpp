#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/windows.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> firstCalls{0};
std::atomic<int> secondCalls{0};
std::atomic<DWORD> lastEvent{0xFFFFFFFF};
std::atomic<bool> ranOnAnotherThread{false};
std::thread::id testThread;

BOOL First(DWORD event) {
  lastEvent = event;
  ++firstCalls;
  return TRUE;
}

BOOL Second(DWORD event) {
  lastEvent = event;
  ranOnAnotherThread = std::this_thread::get_id() != testThread;
  ++secondCalls;
  return TRUE;
}

BOOL Decline(DWORD) { return FALSE; }

bool WaitFor(const std::atomic<int>& counter, int value) {
  for (int i = 0; i < 500 && counter < value; ++i) std::this_thread::sleep_for(10ms);
  return counter >= value;
}

// The last handler added runs first, on a thread of its own; one that returns TRUE ends the chain.
TEST(ConsoleCtrlTest, SignalsReachTheHandlersAsControlEvents) {
  testThread = std::this_thread::get_id();
  ASSERT_TRUE(SetConsoleCtrlHandler(First, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(Second, TRUE));
  raise(SIGTERM);
  ASSERT_TRUE(WaitFor(secondCalls, 1));
  EXPECT_EQ(lastEvent, CTRL_SHUTDOWN_EVENT);
  EXPECT_TRUE(ranOnAnotherThread);
  EXPECT_EQ(firstCalls, 0);

  ASSERT_TRUE(SetConsoleCtrlHandler(Second, FALSE));
  raise(SIGINT);
  ASSERT_TRUE(WaitFor(firstCalls, 1));
  EXPECT_EQ(lastEvent, CTRL_C_EVENT);

  // Ignoring Ctrl+C: the handlers see no SIGINT, but still SIGTERM.
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  raise(SIGINT);
  raise(SIGTERM);
  ASSERT_TRUE(WaitFor(firstCalls, 2));
  EXPECT_EQ(lastEvent, CTRL_SHUTDOWN_EVENT);
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));

  ASSERT_TRUE(SetConsoleCtrlHandler(First, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(First, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// When no handler takes the event, the process ends as the signal would end it.
TEST(ConsoleCtrlDeathTest, UnhandledSignalEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetConsoleCtrlHandler(Decline, TRUE);
        raise(SIGINT);
        std::this_thread::sleep_for(5s);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
