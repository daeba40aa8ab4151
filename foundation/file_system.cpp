#include "foundation/file_system.h"

#include <string>

#include "foundation/dir_entry.h"
#include "foundation/path.h"
#include "foundation/path_normalization.h"
#include "platform/windows.h"

namespace brindle {
namespace {

DWORD Attributes(std::u16string_view path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  const std::u16string terminated(path);
  return GetFileAttributesW(terminated.c_str());
}

bool HasAttribute(std::u16string_view path, DWORD flag) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag) != 0;
}

void ClearReadOnly(const std::u16string& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

bool IsDirectory(std::u16string_view path) { return HasAttribute(path, FILE_ATTRIBUTE_DIRECTORY); }

bool IsRegularFile(std::u16string_view path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsReparsePoint(std::u16string_view path) { return HasAttribute(path, FILE_ATTRIBUTE_REPARSE_POINT); }

bool IsDirectoryEmpty(std::u16string_view path) {
  if (!IsDirectory(path)) return false;
  bool empty = true;
  const bool listed = ForEachEntryInDir(path, [&](const DirEntry&) {
    empty = false;
    return false;
  });
  return listed && empty;
}

bool CreateDirectories(std::u16string_view path, bool* created) {
  if (created) *created = false;
  if (path.empty()) return false;
  const std::u16string target = TrimTrailingSeparators(NormalizePath(path));
  if (target.empty()) return false;
  if (IsDirectory(target)) return true;
  const std::size_t rootLength = PathRoot(target).size();
  for (std::size_t end = rootLength; end <= target.size(); ++end) {
    if (end < target.size() && target[end] != u'\\') continue;
    const std::u16string prefix = target.substr(0, end);
    if (prefix.size() <= rootLength || IsDirectory(prefix)) continue;
    if (CreateDirectoryW(prefix.c_str(), nullptr)) {
      if (created) *created = true;
    } else if (!(GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(prefix))) {
      return false;
    }
  }
  return IsDirectory(target);
}

bool DeleteFileOrEmptyDir(std::u16string_view path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const std::u16string terminated(path);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(terminated.c_str())
                                                  : DeleteFileW(terminated.c_str());
}

bool DeleteTree(std::u16string_view path) {
  if (path.empty()) return false;
  const std::u16string target(path);
  const DWORD attributes = Attributes(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Gone only when it is missing; a path that cannot be read (access denied) is still there.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ClearReadOnly(target, attributes);
    return DeleteFileW(target.c_str());
  }
  // A link or junction: remove the link itself, never what it leads to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(target.c_str());
  bool entriesWent = true;
  const bool listed = ForEachEntryInDir(target, [&](const DirEntry& entry) {
    if (!DeleteTree(entry.fullPath)) entriesWent = false;  // Go on: delete as much as possible.
    return true;
  });
  ClearReadOnly(target, attributes);
  const bool removed = RemoveDirectoryW(target.c_str());
  return listed && entriesWent && removed;
}

}  // namespace brindle
