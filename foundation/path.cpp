#include "foundation/path.h"

#include <vector>

#include "platform/windows.h"

namespace brindle {
namespace {

// Room for the longest path Windows allows (the "\\?\" form).
constexpr DWORD kLongPathChars = 32768;

bool IsDriveRelativeRoot(std::u16string_view root) { return root.size() == 2 && root[1] == u':'; }

}  // namespace

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsAbsolutePath(std::u16string_view path) {
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == u':' && IsPathSeparator(path[2])) return true;
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::u16string PathRoot(std::u16string_view path) {
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
    std::u16string root(path.substr(0, 2));
    if (path.size() >= 3 && IsPathSeparator(path[2])) root += u'\\';
    return root;
  }
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    if (path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') && IsPathSeparator(path[3])) {
      // "\\?\C:\" keeps the drive with the prefix; "\\?\UNC\..." and "\\.\device" stop at the prefix.
      if (path.size() >= 7 && IsAsciiLetter(path[4]) && path[5] == u':' && IsPathSeparator(path[6])) {
        return std::u16string(path.substr(0, 7));
      }
      return std::u16string(path.substr(0, 4));
    }
    std::size_t serverEnd = 2;
    while (serverEnd < path.size() && !IsPathSeparator(path[serverEnd])) ++serverEnd;
    if (serverEnd >= path.size()) return u"\\\\";
    std::size_t shareEnd = serverEnd + 1;
    while (shareEnd < path.size() && !IsPathSeparator(path[shareEnd])) ++shareEnd;
    std::u16string root = u"\\\\";
    root += path.substr(2, serverEnd - 2);
    root += u'\\';
    root += path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    root += u'\\';
    return root;
  }
  if (!path.empty() && IsPathSeparator(path[0])) return u"\\";
  return {};
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view relative) {
  if (directory.empty()) return std::u16string(relative);
  if (relative.empty() || IsAbsolutePath(relative)) return std::u16string(relative.empty() ? directory : relative);
  std::u16string result(directory);
  const std::u16string root = PathRoot(result);
  while (result.size() > root.size() && IsPathSeparator(result.back())) result.pop_back();
  // "C:" + "x" is the drive-relative "C:x": no separator goes between them.
  if (!result.empty() && !IsPathSeparator(result.back()) && !(result == root && IsDriveRelativeRoot(root))) {
    result += u'\\';
  }
  std::size_t start = 0;
  while (start < relative.size() && IsPathSeparator(relative[start])) ++start;
  result += relative.substr(start);
  return result;
}

std::u16string ParentPath(std::u16string_view path) {
  if (path.empty()) return {};
  const std::u16string root = PathRoot(path);
  const std::size_t rootLength = root.size();
  std::size_t end = path.size();
  while (end > rootLength && IsPathSeparator(path[end - 1])) --end;
  while (end > rootLength && !IsPathSeparator(path[end - 1])) --end;
  if (end <= rootLength) return root;
  while (end > rootLength && IsPathSeparator(path[end - 1])) --end;
  return std::u16string(path.substr(0, end));
}

std::u16string PathFileName(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return std::u16string(separator == std::u16string_view::npos ? path : path.substr(separator + 1));
}

std::u16string PathExtension(std::u16string_view path) {
  const std::u16string name = PathFileName(path);
  if (name == u"." || name == u"..") return {};
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return {};
  return name.substr(dot);
}

bool PathExists(std::u16string_view path) {
  if (path.empty()) return false;
  const std::u16string terminated(path);
  return GetFileAttributesW(terminated.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::u16string ExeDirectory() {
  std::vector<WCHAR> buffer(kLongPathChars);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kLongPathChars);
  // A name that fills the buffer was cut short.
  if (length == 0 || length >= kLongPathChars) return {};
  return ParentPath(std::u16string_view(buffer.data(), length));
}

}  // namespace brindle
