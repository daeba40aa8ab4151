#include "platform/kernel32/fileapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "platform/advapi32/creation_security.h"
#include "platform/advapi32/security_record.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/named_pipe_client.h"
#include "platform/kernel32/pipe_io.h"

namespace brindle::platform {
namespace {

constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

bool IsReadOnlyMode(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

bool IsFolderLink(const std::string& linuxPath) {
  struct stat target {};
  return stat(linuxPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

HANDLE OpenDescriptor(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  const bool openLink = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  struct stat status {};
  const bool exists = (openLink ? lstat(path.c_str(), &status) : stat(path.c_str(), &status)) == 0;
  if (!exists && errno != ENOENT) {
    SetLastError(ErrorFromFileErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  const bool wantsRead = (access & kReadRights) != 0;
  const bool wantsWrite = (access & kWriteRights) != 0;
  int openFlags = O_CLOEXEC;
  DWORD successError = ERROR_SUCCESS;
  if (exists) {
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(status.st_mode) && ((flags & FILE_FLAG_BACKUP_SEMANTICS) == 0 || disposition == CREATE_ALWAYS ||
                                    disposition == TRUNCATE_EXISTING)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Root may write anything; Windows refuses a read-only file to everyone.
    if (wantsWrite && !S_ISLNK(status.st_mode) && IsReadOnlyMode(status)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) successError = ERROR_ALREADY_EXISTS;
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && S_ISREG(status.st_mode)) {
      if (!wantsWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      openFlags |= O_TRUNC;
    }
    if (S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode) || (!wantsRead && !wantsWrite)) {
      if (wantsWrite && !S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // A link opened as itself answers queries only.
        return INVALID_HANDLE_VALUE;
      }
      openFlags = O_CLOEXEC | O_PATH | (openLink ? O_NOFOLLOW : 0);
    }
  } else {
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      SetLastError(ErrorFromFileErrno(ENOENT, path));
      return INVALID_HANDLE_VALUE;
    }
    openFlags |= O_CREAT | O_EXCL;
  }
  // Opening the link itself: a link put in place after the check above is refused, never followed.
  if (openLink) openFlags |= O_NOFOLLOW;
  if ((openFlags & O_PATH) == 0) {
    openFlags |= wantsRead && wantsWrite ? O_RDWR : wantsWrite ? O_WRONLY : O_RDONLY;
    if ((access & FILE_APPEND_DATA) && !(access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))) openFlags |= O_APPEND;
  }
  // Windows has no execute permission: any file a program writes may be started as a program
  // (a downloaded installer), so new files carry the execute bits the umask leaves.
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777;
  const int descriptor = open(path.c_str(), openFlags, mode);
  if (descriptor < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromFileErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(successError);
  return InsertHandle(std::make_shared<FileObject>(descriptor, path, access));
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING || hTemplateFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (const auto pipe = NamedPipeSocketPath(lpFileName)) {
    if (dwCreationDisposition != OPEN_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    return OpenNamedPipeClient(*pipe, dwFlagsAndAttributes);
  }
  const auto path = MapPathArgument(lpFileName);
  if (!path) return INVALID_HANDLE_VALUE;
  return OpenDescriptor(*path, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPVOID lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
  const int descriptor = IoDescriptor(hFile);
  if (descriptor < 0) return FALSE;
  if (IsPipeSocket(descriptor)) {
    DWORD got = 0;
    const BOOL read = ReadPipeMessage(descriptor, lpBuffer, nNumberOfBytesToRead, &got);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
    return read;
  }
  ssize_t got;
  do {
    got = read(descriptor, lpBuffer, nNumberOfBytesToRead);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(errno == EBADF || errno == EISDIR ? ERROR_ACCESS_DENIED : ErrorFromFileErrno(errno, ""));
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPVOID lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const int descriptor = IoDescriptor(hFile);
  if (descriptor < 0) return FALSE;
  if (IsPipeSocket(descriptor)) {
    DWORD put = 0;
    const BOOL sent = WritePipeMessage(descriptor, lpBuffer, nNumberOfBytesToWrite, &put);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = put;
    return sent;
  }
  const auto* bytes = static_cast<const char*>(lpBuffer);
  DWORD written = 0;
  while (written < nNumberOfBytesToWrite) {
    const ssize_t put = write(descriptor, bytes + written, nNumberOfBytesToWrite - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
      return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromFileErrno(errno, ""));
    }
    written += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto file = LookupHandleAs<FileObject>(hFile, ObjectType::kFile);
  if (!file) return FALSE;
  struct stat status {};
  if (fstat(file->descriptor(), &status) != 0) return Fail(ErrorFromFileErrno(errno, ""));
  BY_HANDLE_FILE_INFORMATION info{};
  info.dwFileAttributes = AttributesFromStatus(file->linuxPath(), status);
  info.ftCreationTime = FileTimeFromTimespec(status.st_ctim);  // Linux keeps no birth time in stat.
  info.ftLastAccessTime = FileTimeFromTimespec(status.st_atim);
  info.ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
  const auto device = static_cast<std::uint64_t>(status.st_dev);
  info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  const auto size = static_cast<std::uint64_t>(status.st_size);
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size);
  info.nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  const auto index = static_cast<std::uint64_t>(status.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index);
  *lpFileInformation = info;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto file = LookupHandleAs<FileObject>(hFile, ObjectType::kFile);
  if (!file) return FALSE;
  struct stat status {};
  if (fstat(file->descriptor(), &status) != 0) return Fail(ErrorFromFileErrno(errno, ""));
  lpFileSize->QuadPart = static_cast<LONGLONG>(status.st_size);
  return TRUE;
}

DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
  if ((dwFlags & ~FILE_NAME_OPENED) != 0 || (lpszFilePath == nullptr && cchFilePath > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto file = LookupHandleAs<FileObject>(hFile, ObjectType::kFile);
  if (!file) return 0;
  // The kernel's own record of what the descriptor refers to, links resolved.
  const std::string link = "/proc/self/fd/" + std::to_string(file->descriptor());
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
  if (length <= 0 || target[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::u16string path = u"\\\\?\\" + WindowsPathFromResolvedLinux(std::string(target, length));
  if (cchFilePath <= path.size()) return static_cast<DWORD>(path.size() + 1);
  path.copy(lpszFilePath, path.size());
  lpszFilePath[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  const auto path = MapPathArgument(lpFileName);
  if (!path) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0, error = 0;
  if (!LinuxAttributes(*path, attributes, error)) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  const auto path = MapPathArgument(lpFileName);
  if (!path) return FALSE;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0) return Fail(ErrorFromFileErrno(errno, *path));
  if (S_ISLNK(status.st_mode)) return TRUE;  // chmod would reach the target.
  mode_t mode = status.st_mode & 07777;
  mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (mode != (status.st_mode & 07777) && chmod(path->c_str(), mode) != 0) return Fail(ErrorFromFileErrno(errno, *path));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  const auto path = MapPathArgument(lpPathName);
  if (!path) return FALSE;
  CreationSecurity security;
  const bool hasDescriptor = lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr;
  if (hasDescriptor) {
    const DWORD checked = PrepareCreationSecurity(lpSecurityAttributes->lpSecurityDescriptor, &security);
    if (checked != ERROR_SUCCESS) return Fail(checked);
  }
  if (mkdir(path->c_str(), security.mode) != 0) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromFileErrno(errno, *path));
  }
  if (hasDescriptor && !StoreSecurityRecord(*path, security.sddl)) {
    rmdir(path->c_str());
    return Fail(ERROR_GEN_FAILURE);
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  const auto path = MapPathArgument(lpPathName);
  if (!path) return FALSE;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0) return Fail(ErrorFromFileErrno(errno, *path));
  if (S_ISLNK(status.st_mode)) {
    if (!IsFolderLink(*path)) return Fail(ERROR_DIRECTORY);
    return unlink(path->c_str()) == 0 ? TRUE : Fail(ErrorFromFileErrno(errno, *path));
  }
  if (!S_ISDIR(status.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsReadOnlyMode(status)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(path->c_str()) != 0) return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromFileErrno(errno, *path));
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  const auto path = MapPathArgument(lpFileName);
  if (!path) return FALSE;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0) return Fail(ErrorFromFileErrno(errno, *path));
  if (S_ISDIR(status.st_mode) || (S_ISLNK(status.st_mode) && IsFolderLink(*path))) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(status.st_mode) && IsReadOnlyMode(status)) return Fail(ERROR_ACCESS_DENIED);
  return unlink(path->c_str()) == 0 ? TRUE : Fail(ErrorFromFileErrno(errno, *path));
}
