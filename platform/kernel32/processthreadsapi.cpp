#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/opened_process.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/child_process.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/process_command_line.h"
#include "platform/shell32/shellapi.h"
#include "platform/kernel32/libloaderapi.h"

extern char** environ;

namespace brindle::platform {
namespace {

// The main thread of a child: signalled when the process ends.
class ChildMainThread final : public KernelObject {
 public:
  explicit ChildMainThread(std::shared_ptr<ChildProcess> process)
      : KernelObject(ObjectType::kThread), process_(std::move(process)) {}
  bool IsSignaled() override { return process_->Poll(); }
  bool ChangesFromOutside() const override { return true; }

 private:
  std::shared_ptr<ChildProcess> process_;
};

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool HasExtension(const std::u16string& name) {
  const std::size_t slash = name.find_last_of(u"\\/");
  const std::size_t dot = name.find_last_of(u'.');
  return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
}

bool IsRelative(const std::u16string& name) {
  return !(name.size() >= 2 && name[1] == u':') && !(!name.empty() && (name[0] == u'\\' || name[0] == u'/'));
}

// Finds the Linux file of the program named in Windows terms.
bool ResolveProgram(const std::u16string& windowsName, std::string& linuxPath) {
  std::vector<std::u16string> names = {windowsName};
  if (!HasExtension(windowsName)) names.push_back(windowsName + u".exe");
  for (const auto& name : names) {
    const auto mapped = LinuxPathFromWindows(name);
    if (mapped && IsExecutableFile(*mapped)) {
      linuxPath = *mapped;
      return true;
    }
  }
  if (!IsRelative(windowsName) || windowsName.find_first_of(u"\\/") != std::u16string::npos) return false;
  // A bare name: the Linux PATH, with and without the ".exe" that Windows callers write.
  std::string bare = Utf16ToUtf8(windowsName);
  std::vector<std::string> candidates = {bare};
  if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".exe") == 0) candidates.push_back(bare.substr(0, bare.size() - 4));
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    for (const auto& candidate : candidates) {
      const std::string full = (folder.empty() ? "." : folder) + "/" + candidate;
      if (IsExecutableFile(full)) {
        linuxPath = full;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

std::vector<std::string> BuildEnvironment(LPVOID block, DWORD flags, const std::u16string& commandLine) {
  std::vector<std::string> environment;
  if (block == nullptr) {
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  } else if (flags & CREATE_UNICODE_ENVIRONMENT) {
    for (auto* p = static_cast<const char16_t*>(block); *p;) {
      std::u16string entry(p);
      environment.push_back(Utf16ToUtf8(entry));
      p += entry.size() + 1;
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p;) {
      environment.emplace_back(p);
      p += std::strlen(p) + 1;
    }
  }
  const std::string variable = std::string(kCommandLineVariable) + "=";
  std::erase_if(environment, [&](const std::string& e) { return e.rfind(variable, 0) == 0; });
  environment.push_back(variable + Utf16ToUtf8(commandLine));
  return environment;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// The child behind a process handle; an opened process has no exit code to give.
std::shared_ptr<ChildProcess> StartedChild(HANDLE handle) {
  auto process = LookupHandleAs<ProcessObject>(handle, ObjectType::kProcess);
  if (!process) return nullptr;
  auto child = std::dynamic_pointer_cast<ChildProcess>(process);
  if (!child) SetLastError(ERROR_ACCESS_DENIED);
  return child;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if ((lpApplicationName == nullptr && lpCommandLine == nullptr) || lpStartupInfo == nullptr ||
      lpProcessInformation == nullptr || (dwCreationFlags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((dwCreationFlags & CREATE_BREAKAWAY_FROM_JOB) != 0) {
    const char* job = std::getenv(brindle::platform::kNoBreakawayJobVariable);
    if (job != nullptr && std::string_view(job) == "1") {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  const std::u16string commandLine = lpCommandLine ? std::u16string(lpCommandLine) : std::u16string(lpApplicationName);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
  if (argv == nullptr) return FALSE;
  SpawnRequest request;
  for (int i = 0; i < argc; ++i) request.arguments.push_back(Utf16ToUtf8(argv[i]));
  const std::u16string programName = lpApplicationName ? std::u16string(lpApplicationName) : std::u16string(argv[0]);
  LocalFree(argv);

  if (!ResolveProgram(programName, request.program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (request.arguments.empty()) request.arguments.push_back(request.program);
  if (lpCurrentDirectory != nullptr) {
    const auto folder = LinuxPathFromWindows(lpCurrentDirectory);
    struct stat info {};
    if (!folder || stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    request.workingFolder = *folder;
  }
  if ((lpStartupInfo->dwFlags & STARTF_USESTDHANDLES) && bInheritHandles) {
    const HANDLE standard[3] = {lpStartupInfo->hStdInput, lpStartupInfo->hStdOutput, lpStartupInfo->hStdError};
    for (int i = 0; i < 3; ++i) {
      if (standard[i] == nullptr || standard[i] == INVALID_HANDLE_VALUE) continue;
      if (auto object = LookupAnyHandle(standard[i])) request.standardDescriptors[i] = object->DescriptorForChild();
    }
  }
  request.environment = BuildEnvironment(lpEnvironment, dwCreationFlags, commandLine);
  request.detached = (dwCreationFlags & DETACHED_PROCESS) != 0;
  request.newProcessGroup = (dwCreationFlags & CREATE_NEW_PROCESS_GROUP) != 0;

  const pid_t pid = SpawnChild(request);
  if (pid < 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  auto process = std::make_shared<ChildProcess>(pid, AccountFromEnvironment(request.environment));
  lpProcessInformation->hThread = InsertHandle(std::make_shared<ChildMainThread>(process));
  lpProcessInformation->hProcess = InsertHandle(process);
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == GetCurrentProcess()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = StartedChild(hProcess);
  if (!process) return FALSE;
  *lpExitCode = process->exitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) ExitProcess(uExitCode);
  if (auto opened = std::dynamic_pointer_cast<OpenedProcess>(LookupHandleAs<ProcessObject>(hProcess, ObjectType::kProcess))) {
    if (!opened->HasAccess(PROCESS_TERMINATE) || !opened->Terminate()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    NotifyObjectWaiters();
    return TRUE;
  }
  auto process = StartedChild(hProcess);
  if (!process) return FALSE;
  if (!process->Terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);  // Windows' answer for a process that has already ended.
    return FALSE;
  }
  NotifyObjectWaiters();
  return TRUE;
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetProcessId(HANDLE Process) {
  if (Process == GetCurrentProcess()) return GetCurrentProcessId();
  auto process = LookupHandleAs<ProcessObject>(Process, ObjectType::kProcess);
  return process ? static_cast<DWORD>(process->pid()) : 0;
}

void ExitProcess(UINT uExitCode) { std::exit(static_cast<int>(uExitCode & 0xFF)); }
