/*
 * Runs the Windows-style event, mutex, process and command-line calls and checks their results and
 * error codes. Tests within one process read an object's state with zero-timeout waits. Tests
 * across processes start a child program with a verb such as hold-mutex or set-event and judge it
 * by its exit code. StartChild hands out a process handle and WaitExit closes it, so a handle
 * given to WaitExit is spent. GetLastError is read straight after the call it belongs to, before
 * another call can replace the value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::platform::Utf8ToUtf16;
using brindle::platform::WindowsPathFromLinux;

class KernelObjectsTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each one gets a machine root of its own, in place
  // before the body runs.
  brindle::test::ScopedMachineRoot machine_;
};

std::u16string ChildPath() { return WindowsPathFromLinux(brindle::test::TestChildPath().string()); }

// Starts the child program with the given arguments; returns the process handle.
HANDLE StartChild(const std::u16string& arguments) {
  // Callers work with the process handle alone, so the thread handle is closed here. A failed
  // start comes back as null.
  const auto started = brindle::test::StartTestChild({.arguments = arguments});
  if (!started) return nullptr;
  CloseHandle(started->hThread);
  return started->hProcess;
}

// Takes over the handle: waits, reads the code, then closes it. The checks are EXPECTs because
// ASSERT needs a void function, so a failed wait still reaches the close.
DWORD WaitExit(HANDLE process, DWORD timeoutMs = 10000) {
  EXPECT_EQ(WaitForSingleObject(process, timeoutMs), WAIT_OBJECT_0);
  // Differs from the codes the tests expect (0, 2, 3, 7, 42), so a failed read that leaves it
  // untouched cannot pass for a real exit code.
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  CloseHandle(process);
  return code;
}

TEST_F(KernelObjectsTest, ClosedAndForeignHandlesAreInvalid) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(ReleaseMutex(event));  // An event is not a mutex.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  // A closed handle must give WAIT_FAILED; WAIT_TIMEOUT would mean it still names an unsignalled
  // object.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST_F(KernelObjectsTest, EventsResetAsCreated) {
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  // Waiting leaves a manual-reset event signalled, so both waits succeed. The first wait on the
  // auto-reset event uses up its signal, so the second times out.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  HANDLE both[] = {manual, automatic};
  // Both are unsignalled by now: one through ResetEvent, the other through the successful wait
  // above.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(automatic);
  // A wait for any object returns WAIT_OBJECT_0 plus the index; only index 1 is signalled, hence +
  // 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  CloseHandle(manual);
  CloseHandle(automatic);
}

TEST_F(KernelObjectsTest, SetEventWakesAWaitingThread) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    // The delay lets the main thread get into its wait first. If it is slower, the event stays
    // signalled until waited on, so either order passes.
    Sleep(30);
    SetEvent(event);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  // The limit lies below the 5 s timeout, so a wait that only notices the signal when its time
  // runs out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  setter.join();
  CloseHandle(event);
}

TEST_F(KernelObjectsTest, NamedObjectsAreSharedWithinTheProcess) {
  HANDLE first = CreateMutexW(nullptr, FALSE, u"Global\\Brindle.Test");
  ASSERT_NE(first, nullptr);
  // Creation succeeds in both cases; only the last error tells a new object from an opened one, so
  // it must be read before any other call.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexW(nullptr, FALSE, u"Global\\Brindle.Test");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // "Local\" is another namespace, and a name held by a mutex is no event.
  HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\Brindle.Test");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.Test"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(local);
  // The last handle gone, the object is gone.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Test"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Missing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelObjectsTest, MutexOwnershipIsPerThreadAndRecursive) {
  // TRUE makes this thread the owner at once. The wait below is then the second acquisition, so
  // two releases succeed and the third finds no owner.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // Recursion.
  DWORD otherResult = 0;
  // Joining at once makes the thread's write to otherResult visible here without a lock.
  std::thread([&] { otherResult = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(otherResult, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Another thread takes it and ends without releasing it: the next owner learns it was abandoned.
  std::thread([&] { otherResult = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(otherResult, WAIT_OBJECT_0);
  // WAIT_ABANDONED still grants ownership, which is why a release follows.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(KernelObjectsTest, NamedMutexSeenByAnotherProcessAndGoneWithIt) {
  HANDLE child = StartChild(u"hold-mutex Global\\Brindle.Held 400");
  ASSERT_NE(child, nullptr);
  // Wait until the child holds it.
  HANDLE seen = nullptr;
  // Up to 500 tries with 10 ms sleeps give the child about 5 s to create the name.
  for (int i = 0; i < 500 && seen == nullptr; ++i) {
    seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Held");
    if (seen == nullptr) Sleep(10);
  }
  ASSERT_NE(seen, nullptr);
  // Must be closed before the last check: a handle kept here would keep the mutex alive after the
  // child has ended.
  CloseHandle(seen);
  EXPECT_EQ(WaitExit(child), 0u);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Held"), nullptr);
}

TEST_F(KernelObjectsTest, NamedObjectOfACrashedProcessVanishes) {
  EXPECT_EQ(WaitExit(StartChild(u"hold-mutex-crash Global\\Brindle.Crashed")), 3u);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Brindle.Crashed"), nullptr);
  HANDLE fresh = CreateMutexW(nullptr, FALSE, u"Global\\Brindle.Crashed");
  // ERROR_ALREADY_EXISTS here would mean that the crashed child's mutex had survived.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

TEST_F(KernelObjectsTest, NamedEventSetByAnotherProcess) {
  // Created before the child starts, because a child that finds no such event exits with 2, as the
  // last line of this test checks.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Brindle.TestStop");
  ASSERT_NE(event, nullptr);
  HANDLE child = StartChild(u"set-event Global\\Brindle.TestStop");
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitExit(child), 0u);
  CloseHandle(event);
  EXPECT_EQ(WaitExit(StartChild(u"set-event Global\\Brindle.TestStop")), 2u);
}

TEST_F(KernelObjectsTest, ProcessExitCodesAndTermination) {
  EXPECT_EQ(WaitExit(StartChild(u"exit 7")), 7u);
  EXPECT_EQ(WaitExit(StartChild(u"abort")), 3u);
  HANDLE sleeper = StartChild(u"sleep 60000");
  ASSERT_NE(sleeper, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper, &code));
  // GetExitCodeProcess reports STILL_ACTIVE (259) for a running process, so that value is no proof
  // of an exit.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(sleeper, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(sleeper, 42));
  EXPECT_EQ(WaitExit(sleeper), 42u);
}

TEST_F(KernelObjectsTest, ChildReceivesTheExactCommandLine) {
  brindle::test::ScopedTempDir dir;
  const std::string out = (dir.path() / "line.txt").string();
  // The uneven spaces, escaped quotes and trailing space are deliberate: splitting the line into
  // arguments and joining them again would alter it.
  const std::u16string line =
      u"\"" + ChildPath() + u"\"  command-line \"" + Utf8ToUtf16(out) + u"\"   \"x \\\"y\\\"\" ";
  // CreateProcessW takes a writable buffer, so it gets a copy and the original stays intact for
  // the comparison.
  std::u16string mutableLine = line;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  CloseHandle(info.hThread);
  EXPECT_EQ(WaitExit(info.hProcess), 0u);
  // Read only after WaitExit, when the child can write no more.
  std::ifstream file(out);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Utf8ToUtf16(written), line);
}

TEST_F(KernelObjectsTest, MissingProgramFails) {
  // With no application name passed, the program is taken from the quoted first part of this line.
  std::u16string line = u"\"Z:\\no\\such\\program.exe\" x";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
