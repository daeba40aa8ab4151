#include "platform/kernel32/file_system_linux.h"

#include <cerrno>

#include "platform/base/win_errors.h"
#include "platform/base/path_mapping.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"

namespace brindle::platform {

DWORD AttributesFromStatus(const std::string& linuxPath, const struct stat& linkStatus) {
  DWORD attributes = 0;
  if (S_ISLNK(linkStatus.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target {};
    if (stat(linuxPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;  // A link's own mode bits say nothing.
  }
  if (S_ISDIR(linkStatus.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(linkStatus.st_mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  } else {
    attributes |= FILE_ATTRIBUTE_DEVICE;
  }
  if ((linkStatus.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

bool LinuxAttributes(const std::string& linuxPath, DWORD& attributes, DWORD& error) {
  struct stat status {};
  if (lstat(linuxPath.c_str(), &status) != 0) {
    error = ErrorFromFileErrno(errno, linuxPath);
    return false;
  }
  attributes = AttributesFromStatus(linuxPath, status);
  return true;
}

DWORD ErrorFromFileErrno(int error, const std::string& linuxPath) {
  switch (error) {
    case ENOENT: {
      const std::size_t slash = linuxPath.find_last_of('/');
      if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
      struct stat parent {};
      const std::string folder = linuxPath.substr(0, slash);
      return stat(folder.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                           : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EBUSY:
      return ERROR_BUSY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

FILETIME FileTimeFromTimespec(const struct timespec& time) {
  // FILETIME counts 100 ns steps since 1601-01-01, 11644473600 s before the Unix epoch.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.tv_sec) + 11644473600ull) * 10000000ull +
                              static_cast<std::uint64_t>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace brindle::platform

namespace brindle::platform {

std::optional<std::string> MapPathArgument(LPCWSTR path) {
  if (path == nullptr || *path == 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  auto mapped = LinuxPathFromWindows(path);
  if (!mapped) SetLastError(ERROR_PATH_NOT_FOUND);
  return mapped;
}

}  // namespace brindle::platform
