// The console a GUI program borrows, the system version ntdll reports, and the job rule of
// CREATE_BREAKAWAY_FROM_JOB.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/path_mapping.h"
#include "platform/kernel32/namedpipeapi.h"
#include "platform/kernel32/system_modules.h"
#include "platform/kernel32/winnt_version.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::ScopedMachineRoot;

TEST(ConsoleTest, FileTypesFollowWhatTheHandleIs) {
  brindle::test::ScopedTempDir temp;
  const std::u16string file =
      brindle::platform::WindowsPathFromLinux((std::filesystem::canonical(temp.path()) / "out.txt").string());
  HANDLE disk = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(disk), FILE_TYPE_DISK);
  CloseHandle(disk);
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_EQ(GetFileType(readEnd), FILE_TYPE_PIPE);
  EXPECT_EQ(GetFileType(writeEnd), FILE_TYPE_PIPE);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  SetLastError(0);
  EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(0x7777)), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ConsoleTest, AProcessWithoutATerminalHasNoConsoleToAttach) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal from here on
    const BOOL attached = AttachConsole(ATTACH_PARENT_PROCESS);
    FILE* reopened = nullptr;
    const int reopen = freopen_s(&reopened, "CONOUT$", "w", stdout);
    _exit(!attached && GetLastError() == ERROR_INVALID_HANDLE && reopen != 0 && reopened == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(AttachConsole(1234));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(SetConsoleOutputCP(CP_UTF8));
  EXPECT_FALSE(SetConsoleOutputCP(437));
}

TEST(SystemVersionTest, NtdllReportsTheConfiguredVersionOrLacksTheCall) {
  ScopedMachineRoot machine;
  HMODULE ntdll = GetModuleHandleW(u"NTDLL.DLL");
  ASSERT_NE(ntdll, nullptr) << "ntdll is in every process";
  EXPECT_EQ(GetModuleHandleW(u"sas.dll"), nullptr) << "other modules only once loaded";
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(ntdll, "RtlGetVersion"), nullptr) << "no version configured";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  std::filesystem::create_directories(machine.path() / "system");
  std::ofstream(machine.path() / "system" / "windows-version") << "10.0.26100\n";
  const FARPROC address = GetProcAddress(ntdll, "RtlGetVersion");
  ASSERT_NE(address, nullptr);
  const auto getVersion = reinterpret_cast<NTSTATUS (*)(PRTL_OSVERSIONINFOW)>(reinterpret_cast<void (*)()>(address));
  RTL_OSVERSIONINFOW version{};
  EXPECT_EQ(getVersion(&version), STATUS_INVALID_PARAMETER) << "the size must be set";
  version.dwOSVersionInfoSize = sizeof version;
  EXPECT_EQ(sizeof version, 276u);
  ASSERT_EQ(getVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(version.dwMajorVersion, 10u);
  EXPECT_EQ(version.dwMinorVersion, 0u);
  EXPECT_EQ(version.dwBuildNumber, 26100u);
  EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

TEST(JobTest, ABreakawayIsRefusedInAJobThatForbidsIt) {
  std::u16string commandLine = u"true";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  {
    const brindle::test::ScopedVariable job(brindle::platform::kNoBreakawayJobVariable, "1");
    EXPECT_FALSE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB,
                                nullptr, nullptr, &startup, &started));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started))
        << "staying in the job is allowed";
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                             nullptr, &startup, &started));
  WaitForSingleObject(started.hProcess, 10000);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

}  // namespace
