#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/console_attach.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/stringapiset.h"

namespace {

std::atomic<bool> gAttached{false};
constexpr const char* kTerminal = "/dev/tty";

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

DWORD GetFileType(HANDLE hFile) {
  auto file = brindle::platform::LookupHandleAs<brindle::platform::FileObject>(hFile, brindle::platform::ObjectType::kFile);
  if (!file) return FILE_TYPE_UNKNOWN;
  struct stat info {};
  if (fstat(file->descriptor(), &info) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  return FILE_TYPE_UNKNOWN;
}

BOOL AttachConsole(DWORD dwProcessId) {
  if (dwProcessId != ATTACH_PARENT_PROCESS) return Fail(ERROR_INVALID_PARAMETER);
  if (gAttached.load()) return Fail(ERROR_ACCESS_DENIED);
  const int terminal = open(kTerminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return Fail(ERROR_INVALID_HANDLE);
  close(terminal);
  gAttached.store(true);
  return TRUE;
}

BOOL SetConsoleOutputCP(UINT wCodePageID) {
  if (wCodePageID != CP_UTF8) return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

errno_t freopen_s(FILE** newStream, const char* fileName, const char* mode, FILE* stream) {
  if (newStream == nullptr) return EINVAL;
  *newStream = nullptr;
  if (fileName == nullptr || mode == nullptr || stream == nullptr) return EINVAL;
  if (std::strcmp(fileName, "CONOUT$") != 0 || !gAttached.load()) return EINVAL;
  *newStream = std::freopen(kTerminal, mode, stream);
  return *newStream == nullptr ? errno : 0;
}
