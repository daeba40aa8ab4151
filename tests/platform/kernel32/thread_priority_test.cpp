// SetThreadPriority on the calling thread moves its Linux nice value; other handles and levels are
// refused as Windows refuses them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/windows.h"

namespace {

int NiceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(ThreadPriorityTest, CallingThreadOnly) {
  const int mainNice = NiceOfThisThread();
  std::thread worker([] {
    // Lowering needs no right; raising back may (then ERROR_ACCESS_DENIED and nothing changes).
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(NiceOfThisThread(), 5);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
      EXPECT_EQ(NiceOfThisThread(), -5);
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(NiceOfThisThread(), 5);
    }
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetThreadPriority(GetCurrentProcess(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  });
  worker.join();
  EXPECT_EQ(NiceOfThisThread(), mainNice);  // the other thread's nice value stayed its own
}

}  // namespace
