// Processes and threads (processthreadsapi.h): CreateProcessW, OpenProcess, GetExitCodeProcess,
// TerminateProcess, GetCurrentProcess, GetCurrentProcessId, GetCurrentThreadId, GetProcessId,
// ExitProcess.
//
// A child receives exactly the command-line string it was given (GetCommandLineW in the child).
// The program is lpApplicationName, else the first token of the command line; a name without an
// extension that does not exist gets ".exe" appended, as Windows does; a relative name is looked
// for in the working folder, then on the Linux PATH (so system tools run). Exit codes: a child
// that ended by a signal reports 3 for SIGABRT (as abort() does on Windows), 0xC0000005 for
// SIGSEGV and SIGBUS, and 1 otherwise; TerminateProcess records the code it was given.
// Standard handles reach the child only with STARTF_USESTDHANDLES and bInheritHandles; else it
// shares the parent's, except with DETACHED_PROCESS: no console, so a session of its own and the
// null device. CREATE_NEW_PROCESS_GROUP gives it a process group of its own.
// CREATE_BREAKAWAY_FROM_JOB fails with ERROR_ACCESS_DENIED for a process in a job that forbids
// breaking away: in the machine model, one whose environment holds BRINDLE_JOB_NO_BREAKAWAY=1
// (kNoBreakawayJobVariable); children stay in the job, so they inherit the mark.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
constexpr DWORD EXTENDED_STARTUPINFO_PRESENT = 0x00080000;

namespace brindle::platform {
constexpr const char* kNoBreakawayJobVariable = "BRINDLE_JOB_NO_BREAKAWAY";
}  // namespace brindle::platform

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Opens any process by id for SYNCHRONIZE, PROCESS_QUERY_INFORMATION,
// PROCESS_QUERY_LIMITED_INFORMATION and PROCESS_TERMINATE; other rights fail with
// ERROR_ACCESS_DENIED, as does a LocalSystem process for a caller that is neither LocalSystem nor
// elevated, a process the Linux kernel refuses to show, and PROCESS_TERMINATE for a process of
// another machine model (it stands for another user's). An id no running process has:
// ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// STILL_ACTIVE (259) while the process runs. Only a started child's exit code is known: an
// opened process's handle fails with ERROR_ACCESS_DENIED. TerminateProcess ends an opened
// process whose handle has PROCESS_TERMINATE (else ERROR_ACCESS_DENIED, also once it has ended).
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// The pseudo-handle (HANDLE)-1 of the calling process.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
DWORD GetProcessId(HANDLE Process);
[[noreturn]] void ExitProcess(UINT uExitCode);
// The session of any process from its session mark (platform/advapi32/process_account.h);
// ERROR_INVALID_PARAMETER for an id no running process has, ERROR_ACCESS_DENIED when the kernel
// refuses to show it.
BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);
// CreateProcessW as the token's user: the child carries the token's account marks and session,
// records lpDesktop (default "winsta0\default") in BRINDLE_DESKTOP and gets the X display of that
// desktop as DISPLAY (platform/user32/desktop_model.h).
BOOL CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                          BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                          LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                          LPPROCESS_INFORMATION lpProcessInformation);

#include "platform/kernel32/thread_priority.h"
