#include "platform/kernel32/fileapi.h"

#include <optional>
#include <string>

#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_system_linux.h"

namespace brindle::platform {
namespace {

// The Linux path of a Windows path argument, or nothing with the last error set.
std::optional<std::string> MapPathArgument(LPCWSTR path) {
  if (path == nullptr || *path == 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  auto mapped = LinuxPathFromWindows(path);
  if (!mapped) SetLastError(ERROR_PATH_NOT_FOUND);
  return mapped;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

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
