#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/windows.h"
#include "tests/support/program_process.h"
#include "tests/support/test_environment.h"

namespace {

class HostModeTest : public ::testing::Test {
 protected:
  HANDLE StartProgram(const std::u16string& tail) { return brindle::test::StartProgram(tail); }
  DWORD ExitCodeWithin(HANDLE process, DWORD limitMs) { return brindle::test::ExitCodeWithin(process, limitMs); }

  bool HostMutexAppears() {
    for (int i = 0; i < 1000; ++i) {
      if (HANDLE held = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Host")) {
        CloseHandle(held);
        return true;
      }
      Sleep(10);
    }
    return false;
  }

  brindle::test::ScopedMachineRoot machine_;
};

TEST_F(HostModeTest, SecondHostEndsAtOnceAndTheServiceStopEventEndsTheFirst) {
  // The service creates its stop event before it starts the host child.
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.ServiceStop");
  ASSERT_NE(stop, nullptr);
  HANDLE first = StartProgram(u"--host");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(HostMutexAppears());

  HANDLE second = StartProgram(u"--host");
  EXPECT_EQ(ExitCodeWithin(second, 10000), 0u);
  CloseHandle(second);
  EXPECT_EQ(ExitCodeWithin(first, 200), STILL_ACTIVE);

  SetEvent(stop);
  const DWORD code = ExitCodeWithin(first, 10000);
  if (code == STILL_ACTIVE) TerminateProcess(first, 1);
  EXPECT_EQ(code, 0u);
  CloseHandle(first);
  CloseHandle(stop);
}

// In a terminal, Ctrl+C (SIGINT) and a request to end (SIGTERM) stop the host in its own order:
// it ends with 0 and gives its machine mutex back.
TEST_F(HostModeTest, TerminalSignalsStopTheHostInOrder) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    HANDLE host = StartProgram(u"--host");
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(HostMutexAppears());
    ASSERT_EQ(kill(static_cast<pid_t>(GetProcessId(host)), signalNumber), 0);
    const DWORD code = ExitCodeWithin(host, 10000);
    if (code == STILL_ACTIVE) TerminateProcess(host, 1);
    EXPECT_EQ(code, 0u);
    CloseHandle(host);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Host");
    EXPECT_EQ(mutex, nullptr);
    if (mutex != nullptr) CloseHandle(mutex);
  }
}

TEST_F(HostModeTest, HostEndsWithZeroWhileAnotherHoldsTheMachineMutex) {
  HANDLE held = CreateMutexW(nullptr, FALSE, u"Global\\Brindle.Host");
  ASSERT_NE(held, nullptr);
  HANDLE host = StartProgram(u"--host");
  EXPECT_EQ(ExitCodeWithin(host, 10000), 0u);
  CloseHandle(host);
  CloseHandle(held);
}

TEST_F(HostModeTest, ModesNotInThisBuildEndWithOne) {
  for (const char16_t* tail : {u"--service", u"--tray", u"--setup", u"status"}) {
    SCOPED_TRACE(std::string(tail, tail + std::char_traits<char16_t>::length(tail)));
    HANDLE process = StartProgram(tail);
    EXPECT_EQ(ExitCodeWithin(process, 10000), 1u);
    CloseHandle(process);
  }
}

}  // namespace
