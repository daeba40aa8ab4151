// Other processes seen from this one: OpenProcess, the image name, another process's token and
// the process snapshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/tlhelp32.h"
#include "platform/windows.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::platform::WindowsPathFromLinux;

const std::string kLocalSystem = std::string(brindle::platform::kLocalSystemVariable) + "=1";

// A test child that sleeps until the test ends it.
struct SleepingChild : brindle::test::RunningTestChild {
  explicit SleepingChild(std::vector<std::string> variables = {})
      : RunningTestChild({.arguments = u"sleep 20000", .addedVariables = std::move(variables)}) {}
};

// A sleeping child of another machine model, as another test run's or a developer's own host:
// the model's variable differs only while it starts.
std::unique_ptr<SleepingChild> StartForeignChild(const brindle::test::ScopedMachineRoot& machine) {
  brindle::test::ScopedVariable root("BRINDLE_MACHINE_ROOT", (machine.path() / "other").string());
  return std::make_unique<SleepingChild>();
}

brindle::test::ScopedVariable ElevationMark(bool elevated) {
  return brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, elevated);
}

std::optional<std::u16string> ImageName(HANDLE process, DWORD capacity = MAX_PATH) {
  std::u16string buffer(capacity, u'\0');
  DWORD size = capacity;
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return buffer;
}

std::optional<bool> TokenUserIsLocalSystem(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::string buffer(size, '\0');
  std::optional<bool> result;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    result = IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, WinLocalSystemSid) != FALSE;
  }
  CloseHandle(token);
  return result;
}

TEST(OpenProcessTest, OpensAnyProcessForWaitsAndQueries) {
  const auto plain = ElevationMark(false);
  SleepingChild child;
  ASSERT_NE(child.pid(), 0u);
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid());
  ASSERT_NE(opened, nullptr) << GetLastError();
  EXPECT_EQ(GetProcessId(opened), child.pid());
  EXPECT_EQ(ImageName(opened), WindowsPathFromLinux(brindle::test::TestChildPath().string()));
  EXPECT_EQ(TokenUserIsLocalSystem(opened), false);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);

  // Only a started child's exit code is known.
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(TerminateProcess(opened, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The opened handle is signalled when the process ends, and its image is gone with it.
  ASSERT_TRUE(TerminateProcess(child.process(), 7));
  EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ImageName(opened), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(CloseHandle(opened));
}

TEST(OpenProcessTest, EndsAProcessOfItsOwnMachineModelOnly) {
  brindle::test::ScopedMachineRoot machine;
  SleepingChild own;
  const auto foreignChild = StartForeignChild(machine);
  const SleepingChild& foreign = *foreignChild;
  ASSERT_NE(own.pid(), 0u);
  ASSERT_NE(foreign.pid(), 0u);
  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, foreign.pid()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE forWaits = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, foreign.pid());
  ASSERT_NE(forWaits, nullptr);  // Waiting and queries stay open across models.
  EXPECT_FALSE(TerminateProcess(forWaits, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(forWaits, 0), WAIT_TIMEOUT);
  CloseHandle(forWaits);

  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, own.pid());
  ASSERT_NE(opened, nullptr) << GetLastError();
  EXPECT_TRUE(TerminateProcess(opened, 1));
  EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateProcess(opened, 1));  // Already ended.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(opened);
}

TEST(OpenProcessTest, RefusesWhatItDoesNotOffer) {
  brindle::test::ScopedMachineRoot machine;
  const auto foreignChild = StartForeignChild(machine);
  const SleepingChild& child = *foreignChild;
  ASSERT_NE(child.pid(), 0u);
  struct Case {
    const char* what;
    DWORD access;
    DWORD pid;
    DWORD error;
  };
  const Case cases[] = {
      {"process id 0", PROCESS_QUERY_LIMITED_INFORMATION, 0, ERROR_INVALID_PARAMETER},
      {"an id above any Linux process id", PROCESS_QUERY_LIMITED_INFORMATION, 0x7FFFFFF0, ERROR_INVALID_PARAMETER},
      {"the right to end another model's process", PROCESS_TERMINATE, child.pid(), ERROR_ACCESS_DENIED},
      {"that right among others", SYNCHRONIZE | PROCESS_TERMINATE, child.pid(), ERROR_ACCESS_DENIED},
      {"every right", PROCESS_ALL_ACCESS, child.pid(), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(c.access, FALSE, c.pid), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST(OpenProcessTest, ImageNameNeedsAQueryRightAndRoom) {
  SleepingChild child;
  ASSERT_NE(child.pid(), 0u);
  HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, child.pid());
  ASSERT_NE(waitOnly, nullptr);
  EXPECT_EQ(ImageName(waitOnly), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(waitOnly, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(waitOnly);

  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child.pid());
  ASSERT_NE(query, nullptr);
  const std::u16string expected = WindowsPathFromLinux(brindle::test::TestChildPath().string());
  EXPECT_EQ(ImageName(query, static_cast<DWORD>(expected.size()) + 1), expected);  // Exactly room for the terminator.
  EXPECT_EQ(ImageName(query, static_cast<DWORD>(expected.size())), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  WCHAR buffer[8];
  DWORD size = 8;
  EXPECT_FALSE(QueryFullProcessImageNameW(query, 1 /* PROCESS_NAME_NATIVE */, buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Another process's token is for queries only.
  EXPECT_FALSE(OpenProcessToken(query, TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(query);
}

TEST(OpenProcessTest, LocalSystemProcessesOpenOnlyForElevatedCallers) {
  SleepingChild system({kLocalSystem});
  ASSERT_NE(system.pid(), 0u);
  {
    const auto plain = ElevationMark(false);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, system.pid()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, system.pid()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Its own started child's handle still answers: the token user comes from its environment.
    EXPECT_EQ(TokenUserIsLocalSystem(system.process()), true);
  }
  const auto elevated = ElevationMark(true);
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, system.pid());
  ASSERT_NE(opened, nullptr) << GetLastError();
  EXPECT_EQ(TokenUserIsLocalSystem(opened), true);
  CloseHandle(opened);
}

TEST(ProcessSnapshotTest, ListsEveryProcessWithItsParentAndProgram) {
  SleepingChild child;
  ASSERT_NE(child.pid(), 0u);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  std::optional<PROCESSENTRY32W> self, started;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ++count;
    if (entry.th32ProcessID == GetCurrentProcessId()) self = entry;
    if (entry.th32ProcessID == child.pid()) started = entry;
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  ASSERT_TRUE(self && started);
  EXPECT_EQ(self->th32ParentProcessID, static_cast<DWORD>(getppid()));
  EXPECT_GE(self->cntThreads, 1u);
  EXPECT_EQ(started->th32ParentProcessID, GetCurrentProcessId());
  EXPECT_EQ(std::u16string(started->szExeFile), u"brindle_test_child");

  // The first entry starts the list again; the list is the one taken at creation.
  ASSERT_TRUE(Process32FirstW(snapshot, &entry));
  int again = 1;
  while (Process32NextW(snapshot, &entry)) ++again;
  EXPECT_EQ(again, count);

  entry.dwSize = sizeof(entry) - 1;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_TRUE(CloseHandle(snapshot));
  entry.dwSize = sizeof(entry);
  EXPECT_FALSE(Process32NextW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(CreateToolhelp32Snapshot(0x00000008 /* TH32CS_SNAPMODULE */, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
