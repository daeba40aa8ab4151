// SendMessageW to a window of another thread: the window's own thread runs the procedure while
// the sender waits, two threads sending to each other answer each other, and a window whose
// thread is gone, busy past a limit or destroyed meanwhile never leaves the sender hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/kernel32/processthreadsapi.h"
#include "platform/user32/sent_messages.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

constexpr UINT kWhichThread = WM_APP + 1;  // answers the thread that runs the procedure
constexpr UINT kAskBack = WM_APP + 2;      // sends kWhichThread to the window in lParam, answers + 1000
constexpr UINT kSlow = WM_APP + 3;         // sleeps wParam ms, then destroys the window when lParam is 1
constexpr UINT kDestroySelf = WM_APP + 4;  // destroys the window, answers 1
constexpr UINT kEndLoop = WM_APP + 5;      // ends the thread's loop, leaving its window behind

LRESULT TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kWhichThread:
      return static_cast<LRESULT>(GetCurrentThreadId());
    case kAskBack:
      return SendMessageW(reinterpret_cast<HWND>(lParam), kWhichThread, 0, 0) + 1000;
    case kSlow:
      std::this_thread::sleep_for(std::chrono::milliseconds(wParam));
      if (lParam == 1) DestroyWindow(window);
      return 0;
    case kDestroySelf:
      DestroyWindow(window);
      return 1;
    case kEndLoop:
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void RegisterTestClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TestProc;
    windowClass.lpszClassName = u"SentMessageTest";
    return RegisterClassW(&windowClass) != 0;
  }();
  ASSERT_TRUE(registered);
}

// A thread with one message-only window and its message loop, which ends when the window is
// destroyed or asked to end.
class WindowThread {
 public:
  WindowThread() {
    std::promise<HWND> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &made] {
      HWND created = CreateWindowExW(0, u"SentMessageTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                     nullptr);
      threadId_ = GetCurrentThreadId();
      made.set_value(created);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    window_ = window.get();
  }
  ~WindowThread() {
    if (!thread_.joinable()) return;
    PostMessageW(window_, kDestroySelf, 0, 0);
    thread_.join();
  }
  // Ends the loop and the thread; the window stays in the table.
  void EndLoop() {
    PostMessageW(window_, kEndLoop, 0, 0);
    thread_.join();
  }
  // Waits for the thread that ended by itself.
  void Join() { thread_.join(); }
  HWND window() const { return window_; }
  DWORD threadId() const { return threadId_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
};

class SentMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClass(); }

  // Message-only windows need no display.
  ScopedVariable display_{"DISPLAY", std::nullopt};
  ScopedMachineRoot machine_;
};

TEST_F(SentMessageTest, TheWindowsOwnThreadRunsTheProcedureAndTheSenderGetsItsAnswer) {
  WindowThread owner;
  ASSERT_NE(owner.window(), nullptr);
  EXPECT_EQ(SendMessageW(owner.window(), kWhichThread, 0, 0), static_cast<LRESULT>(owner.threadId()));
  EXPECT_NE(owner.threadId(), GetCurrentThreadId());
}

TEST_F(SentMessageTest, TwoThreadsSendingToEachOtherAnswerWhileTheyWait) {
  WindowThread first;
  WindowThread second;
  ASSERT_NE(first.window(), nullptr);
  ASSERT_NE(second.window(), nullptr);
  // The test asks the first, whose procedure asks the second; and from the second's thread the
  // same round the other way, while the first waits on the test.
  EXPECT_EQ(SendMessageW(first.window(), kAskBack, 0, reinterpret_cast<LPARAM>(second.window())),
            static_cast<LRESULT>(second.threadId()) + 1000);
  std::promise<LRESULT> answer;
  std::thread([&] {
    answer.set_value(SendMessageW(second.window(), kAskBack, 0, reinterpret_cast<LPARAM>(first.window())));
  }).join();
  EXPECT_EQ(answer.get_future().get(), static_cast<LRESULT>(first.threadId()) + 1000);
}

TEST_F(SentMessageTest, AWindowThatSendsBackToItsSenderIsAnsweredByTheWaitingSender) {
  WindowThread owner;
  ASSERT_NE(owner.window(), nullptr);
  // The test's thread owns a window too: the owner's procedure sends to it while the test waits.
  HWND mine = CreateWindowExW(0, u"SentMessageTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(SendMessageW(owner.window(), kAskBack, 0, reinterpret_cast<LPARAM>(mine)),
            static_cast<LRESULT>(GetCurrentThreadId()) + 1000);
  DestroyWindow(mine);
  // Its WM_DESTROY posted a quit to this thread's queue; take it so later tests start clean.
  MSG quit;
  EXPECT_EQ(GetMessageW(&quit, nullptr, 0, 0), FALSE);
}

TEST_F(SentMessageTest, AWindowWhoseThreadEndedAnswersZeroAtOnce) {
  WindowThread owner;
  ASSERT_NE(owner.window(), nullptr);
  owner.EndLoop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessageW(owner.window(), kWhichThread, 0, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  DestroyWindow(owner.window());
}

TEST_F(SentMessageTest, AWindowDestroyedBeforeItsThreadTookTheMessageAnswersZero) {
  WindowThread owner;
  ASSERT_NE(owner.window(), nullptr);
  // Busy for 300 ms, after which the window is gone; the message sent meanwhile finds no window.
  PostMessageW(owner.window(), kSlow, 300, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(SendMessageW(owner.window(), kWhichThread, 0, 0), 0);
  owner.Join();
  EXPECT_FALSE(IsWindow(owner.window()));
}

TEST_F(SentMessageTest, ASenderWithALimitGivesUpOnABusyThreadAndTheCallNeverRuns) {
  WindowThread owner;
  ASSERT_NE(owner.window(), nullptr);
  PostMessageW(owner.window(), kSlow, 700, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<bool> ran{false};
  LRESULT result = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SendToThread(
                platform::WindowThreadQueue(owner.window()), [&]() -> LRESULT { return ran = true; }, 100, result),
            platform::SendOutcome::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // SendMessageTimeoutW gives up the same way.
  DWORD_PTR answer = 1;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(owner.window(), kWhichThread, 0, 0, SMTO_ABORTIFHUNG, 100, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // Once the thread is free again it answers others, and the abandoned calls stay abandoned.
  EXPECT_EQ(SendMessageW(owner.window(), kWhichThread, 0, 0), static_cast<LRESULT>(owner.threadId()));
  EXPECT_FALSE(ran.load());
  EXPECT_NE(SendMessageTimeoutW(owner.window(), kWhichThread, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer), 0);
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(owner.threadId()));
  EXPECT_EQ(platform::SendToThread(platform::WindowThreadQueue(owner.window()), [] { return LRESULT{7}; }, 1000, result),
            platform::SendOutcome::kAnswered);
  EXPECT_EQ(result, 7);
}

}  // namespace
}  // namespace brindle::test
