#include "foundation/path_identity.h"

#include <vector>

#include "foundation/path.h"
#include "foundation/path_normalization.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kModulePathChars = MAX_PATH;
constexpr DWORD kTempPathChars = MAX_PATH + 2;  // GetTempPathW's documented maximum.
constexpr DWORD kFullPathChars = 276;
constexpr DWORD kFinalPathChars = 512;

// Opened for queries only: no access, every sharing mode, folders too.
ScopedHandle OpenForQuery(std::u16string_view path) {
  const std::u16string terminated(path);
  return ScopedHandle(ValidHandleOrNull(CreateFileW(terminated.c_str(), 0,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
}

// Calls a Windows "fill this buffer" function, growing the buffer to the size it asks for.
template <typename Call>
std::u16string ReadGrowing(DWORD initialChars, Call call) {
  std::vector<WCHAR> buffer(initialChars);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::u16string(buffer.data(), length);
    buffer.resize(length + 1);
  }
  return {};
}

std::u16string GetFullPath(std::u16string_view path) {
  const std::u16string terminated(path);
  return ReadGrowing(kFullPathChars, [&](WCHAR* buffer, DWORD size) {
    return GetFullPathNameW(terminated.c_str(), size, buffer, nullptr);
  });
}

bool ReadIdentity(std::u16string_view path, BY_HANDLE_FILE_INFORMATION& info) {
  ScopedHandle file = OpenForQuery(path);
  return file && GetFileInformationByHandle(file.get(), &info);
}

}  // namespace

std::u16string GetFinalPath(std::u16string_view path) {
  if (path.empty()) return {};
  ScopedHandle file = OpenForQuery(path);
  if (!file) return {};
  const std::u16string final = ReadGrowing(kFinalPathChars, [&](WCHAR* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(file.get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  return TrimTrailingSeparators(PlainFinalPath(final));
}

std::u16string PlainFinalPath(std::u16string_view finalPath) {
  if (finalPath.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + std::u16string(finalPath.substr(8));
  if (finalPath.size() >= 6 && finalPath.rfind(u"\\\\?\\", 0) == 0 && IsAsciiLetter(finalPath[4]) &&
      finalPath[5] == u':') {
    return std::u16string(finalPath.substr(4));
  }
  return std::u16string(finalPath);
}

std::u16string GetCanonicalPath(std::u16string_view path) {
  if (path.empty()) return {};
  if (std::u16string final = GetFinalPath(path); !final.empty()) return final;
  const std::u16string full = GetFullPath(path);
  const std::u16string fallback = NormalizePath(full.empty() ? path : std::u16string_view(full));
  std::u16string base = fallback;
  std::vector<std::u16string> missing;  // Innermost first.
  for (;;) {
    if (std::u16string final = GetFinalPath(base); !final.empty()) {
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) final = JoinPath(final, *name);
      return final;
    }
    const std::u16string parent = ParentPath(base);
    if (parent.empty() || parent == base) return fallback;
    missing.push_back(PathFileName(base));
    base = parent;
  }
}

std::u16string GetCanonicalPathNoTrailing(std::u16string_view path) {
  std::u16string canonical = GetCanonicalPath(path);
  while (canonical.size() > 3 && IsPathSeparator(canonical.back())) canonical.pop_back();
  return canonical;
}

bool IsSameFile(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return false;
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return ReadIdentity(a, first) && ReadIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool IsSamePath(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return false;
  return IsSameFile(a, b) ||
         EqualsIgnoringCase(TrimTrailingSeparators(NormalizePath(a)), TrimTrailingSeparators(NormalizePath(b)));
}

std::u16string GetModulePath() {
  WCHAR buffer[kModulePathChars];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kModulePathChars);
  // A name that fills the buffer was cut short: a cut path names another file.
  if (length == 0 || length >= kModulePathChars) return {};
  return std::u16string(buffer, length);
}

std::u16string GetModuleDirectory() { return ParentPath(GetModulePath()); }

std::u16string GetTempDirectory() {
  const std::u16string path = ReadGrowing(kTempPathChars, [](WCHAR* buffer, DWORD size) { return GetTempPathW(size, buffer); });
  return path.empty() ? path : TrimTrailingSeparators(path);
}

}  // namespace brindle
