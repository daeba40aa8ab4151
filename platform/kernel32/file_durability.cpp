#include "platform/kernel32/file_durability.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/kernel_object.h"
#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/pending_file_renames.h"

namespace brindle::platform {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  close(descriptor);
  return synced;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = LookupHandleAs<FileObject>(hFile, ObjectType::kFile);
  if (!file) return FALSE;
  const int mode = fcntl(file->descriptor(), F_GETFL);
  if (mode < 0 || (mode & O_PATH) || (mode & O_ACCMODE) == O_RDONLY) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(file->descriptor()) != 0) return Fail(errno == EIO ? ERROR_CANTWRITE : ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return ScheduleMoveAtRestart(lpExistingFileName, lpNewFileName, dwFlags);
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto from = LinuxPathFromWindows(lpExistingFileName);
  const auto to = LinuxPathFromWindows(lpNewFileName);
  if (!from || !to) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat source {}, target {};
  if (lstat(from->c_str(), &source) != 0) return Fail(ErrorFromFileErrno(errno, *from));
  const bool targetExists = lstat(to->c_str(), &target) == 0;
  if (targetExists && !(source.st_dev == target.st_dev && source.st_ino == target.st_ino)) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (rename(from->c_str(), to->c_str()) != 0) {
    if (errno == EXDEV) return Fail(ERROR_NOT_SAME_DEVICE);
    return Fail(ErrorFromFileErrno(errno, *to));
  }
  if (dwFlags & MOVEFILE_WRITE_THROUGH) {
    SyncFolder(ParentFolder(*to));
    if (ParentFolder(*from) != ParentFolder(*to)) SyncFolder(ParentFolder(*from));
  }
  return TRUE;
}
