// GetFullPathNameW and GetTempPathW: Windows paths made from the working folder and TMPDIR.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"

namespace brindle::platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string WorkingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof(buffer)) ? WindowsPathFromLinux(buffer) : u"Z:\\";
}

// Length of the root of an absolute path: "X:\" or "\\server\share\".
std::size_t RootLength(const std::u16string& path) {
  if (path.size() >= 3 && path[1] == u':') return 3;
  std::size_t end = 2;
  for (int part = 0; part < 2 && end < path.size(); ++part) {
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end < path.size()) ++end;
  }
  return end;
}

// Resolves "." and ".." and runs of separators below the root; a trailing separator stays.
std::u16string Collapse(const std::u16string& absolute) {
  const std::size_t rootLength = RootLength(absolute);
  std::u16string root = absolute.substr(0, rootLength);
  for (char16_t& c : root) {
    if (c == u'/') c = u'\\';
  }
  std::vector<std::u16string> parts;
  std::u16string current;
  const bool trailing = absolute.size() > rootLength && IsSeparator(absolute.back());
  auto flush = [&] {
    if (current == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!current.empty() && current != u".") {
      parts.push_back(current);
    }
    current.clear();
  };
  for (std::size_t i = rootLength; i < absolute.size(); ++i) {
    if (IsSeparator(absolute[i])) {
      flush();
    } else {
      current += absolute[i];
    }
  }
  flush();
  std::u16string result = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += u'\\';
    result += parts[i];
  }
  if (trailing && !parts.empty()) result += u'\\';
  return result;
}

// Copies a result out with the size rules both functions share.
DWORD Deliver(const std::u16string& text, DWORD size, LPWSTR buffer) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (lpFilePart) *lpFilePart = nullptr;
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const std::u16string path = lpFileName;
  std::u16string full;
  if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") {
    full = path;  // Long-path forms are taken literally.
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    full = Collapse(path);
  } else if (path.size() >= 2 && path[1] == u':') {
    // No per-drive working folder here: "C:x" is "C:\x".
    full = Collapse(path.substr(0, 2) + u"\\" + path.substr(2));
  } else if (IsSeparator(path[0])) {
    full = Collapse(WorkingFolder().substr(0, 2) + path);
  } else {
    full = Collapse(WorkingFolder() + u"\\" + path);
  }
  const DWORD result = Deliver(full, nBufferLength, lpBuffer);
  if (result == full.size() && lpFilePart) {
    const std::size_t separator = full.find_last_of(u'\\');
    if (separator + 1 < full.size()) *lpFilePart = lpBuffer + separator + 1;
  }
  return result;
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* configured = std::getenv("TMPDIR");
  std::string folder = configured && configured[0] == '/' ? configured : "/tmp";
  std::u16string path = WindowsPathFromLinux(folder);
  if (path.back() != u'\\') path += u'\\';
  return Deliver(path, nBufferLength, lpBuffer);
}
