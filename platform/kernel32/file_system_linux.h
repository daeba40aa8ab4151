// Linux side of the file-system stand-ins: what a Linux file looks like to Windows callers.
//   - A symbolic link stands for a reparse point (IO_REPARSE_TAG_SYMLINK): FILE_ATTRIBUTE_REPARSE_POINT,
//     plus FILE_ATTRIBUTE_DIRECTORY when it leads to a folder. Its attributes are the link's own.
//   - Devices, fifos and sockets carry FILE_ATTRIBUTE_DEVICE.
//   - A file or folder whose owner has no write permission is FILE_ATTRIBUTE_READONLY; Windows
//     refuses to delete or write it, and so do the stand-ins, even for root.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/base/win_types.h"

namespace brindle::platform {

// The attributes of an lstat result (the link's target decides the directory flag of a link).
DWORD AttributesFromStatus(const std::string& linuxPath, const struct stat& linkStatus);
// lstat and AttributesFromStatus; false with the Windows error in `error` when the path is missing.
bool LinuxAttributes(const std::string& linuxPath, DWORD& attributes, DWORD& error);
// The Windows error for an errno of a call on `linuxPath` (ENOENT is ERROR_PATH_NOT_FOUND when
// the parent folder is missing too).
DWORD ErrorFromFileErrno(int error, const std::string& linuxPath);
FILETIME FileTimeFromTimespec(const struct timespec& time);

}  // namespace brindle::platform

namespace brindle::platform {

// The Linux path of a Windows path argument, or nothing with the last error set
// (ERROR_INVALID_PARAMETER for null, ERROR_PATH_NOT_FOUND for empty or unmapped).
std::optional<std::string> MapPathArgument(LPCWSTR path);

}  // namespace brindle::platform
