#include "platform/base/path_mapping.h"

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"

namespace brindle::platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t UpperDrive(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::string SlashPath(std::u16string_view rest) {
  std::string path = Utf16ToUtf8(rest);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// "NUL" and "\\.\NUL", in any case: the null device.
bool IsNullDevice(std::u16string_view path) {
  if (path.size() == 7 && path.substr(0, 4) == u"\\\\.\\") path.remove_prefix(4);
  if (path.size() != 3) return false;
  return UpperDrive(path[0]) == u'N' && UpperDrive(path[1]) == u'U' && UpperDrive(path[2]) == u'L';
}

}  // namespace

std::optional<std::string> LinuxPathFromWindows(std::u16string_view path) {
  if (IsNullDevice(path)) return std::string("/dev/null");
  if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") {
    path.remove_prefix(4);
    if (path.size() < 2 || path[1] != u':') return std::nullopt;  // "\\?\UNC\..." and volume GUIDs.
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return std::nullopt;  // UNC and device paths.
  }
  if (path.size() >= 2 && path[1] == u':') {
    const char16_t drive = UpperDrive(path[0]);
    std::u16string_view rest = path.substr(2);
    // "C:" alone and "C:relative" both mean the drive's root here: no per-drive working folder.
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    if (drive == u'Z') return "/" + SlashPath(rest);
    if (drive == u'C') {
      std::string base = MachineFolder("C");
      return rest.empty() ? base : base + "/" + SlashPath(rest);
    }
    return std::nullopt;
  }
  if (!path.empty() && IsSeparator(path[0])) {
    // Rooted without a drive: the working folder's drive, which is Z: on this platform.
    return SlashPath(path);
  }
  return SlashPath(path);
}

std::u16string WindowsPathFromLinux(std::string_view linuxPath) {
  const std::string driveC = MachineRoot() + "/C";
  std::u16string result;
  std::string_view rest;
  if (linuxPath == driveC || (linuxPath.size() > driveC.size() && linuxPath.substr(0, driveC.size()) == driveC &&
                              linuxPath[driveC.size()] == '/')) {
    result = u"C:";
    rest = linuxPath.substr(driveC.size());
  } else {
    result = u"Z:";
    rest = linuxPath;
  }
  std::u16string tail = Utf8ToUtf16(rest);
  for (char16_t& c : tail) {
    if (c == u'/') c = u'\\';
  }
  if (tail.empty()) tail = u"\\";
  return result + tail;
}

}  // namespace brindle::platform
