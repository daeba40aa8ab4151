// FindFirstFileExW, FindNextFileW and FindClose: a search lists its folder once, when it starts.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/fileapi.h"

namespace brindle::platform {
namespace {

class FindSearch final : public KernelObject {
 public:
  explicit FindSearch(std::vector<WIN32_FIND_DATAW> entries)
      : KernelObject(ObjectType::kFindSearch), entries_(std::move(entries)) {}
  bool Next(WIN32_FIND_DATAW& entry) {
    if (next_ >= entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }

 private:
  const std::vector<WIN32_FIND_DATAW> entries_;
  std::size_t next_ = 0;
};

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Windows wildcards: "*" any run, "?" one character, compared without regard to case.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  std::size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool SortsBefore(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

bool FillEntry(const std::string& linuxPath, const std::u16string& name, WIN32_FIND_DATAW& entry) {
  struct stat status {};
  if (lstat(linuxPath.c_str(), &status) != 0 || name.size() >= MAX_PATH) return false;
  entry = WIN32_FIND_DATAW{};
  entry.dwFileAttributes = AttributesFromStatus(linuxPath, status);
  entry.ftCreationTime = FileTimeFromTimespec(status.st_ctim);
  entry.ftLastAccessTime = FileTimeFromTimespec(status.st_atim);
  entry.ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
  const auto size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  entry.nFileSizeLow = static_cast<DWORD>(size);
  if (S_ISLNK(status.st_mode)) entry.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  name.copy(entry.cFileName, name.size());
  return true;
}

// "X:", "X:\", "\\?\X:\" and "\": a volume root lists no "." and "..".
bool IsVolumeRoot(std::u16string_view folder) {
  if (folder.substr(0, 4) == u"\\\\?\\") folder.remove_prefix(4);
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.remove_suffix(1);
  return folder.empty() || (folder.size() == 2 && folder[1] == u':');
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags) {
  if (lpFileName == nullptr || lpFindFileData == nullptr || lpSearchFilter != nullptr ||
      (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
      (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories) ||
      (dwAdditionalFlags & ~(FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string full = lpFileName;
  const std::size_t separator = full.find_last_of(u"\\/");
  const std::u16string pattern = separator == std::u16string::npos ? full : full.substr(separator + 1);
  std::u16string folder = separator == std::u16string::npos ? u"." : full.substr(0, separator + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto linuxFolder = MapPathArgument(folder.c_str());
  if (!linuxFolder) return INVALID_HANDLE_VALUE;
  // Without its final "/", a file named as the folder is told from a missing one.
  while (linuxFolder->size() > 1 && linuxFolder->back() == '/') linuxFolder->pop_back();
  struct stat status {};
  if (stat(linuxFolder->c_str(), &status) != 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromFileErrno(errno, *linuxFolder));
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  DIR* listing = opendir(linuxFolder->c_str());
  if (listing == nullptr) {
    SetLastError(ErrorFromFileErrno(errno, *linuxFolder));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::u16string> names;
  const bool root = IsVolumeRoot(folder);
  while (const dirent* item = readdir(listing)) {
    const std::string name = item->d_name;
    if (root && (name == "." || name == "..")) continue;
    std::u16string wide = Utf8ToUtf16(name);
    if (MatchesPattern(wide, pattern)) names.push_back(std::move(wide));
  }
  closedir(listing);
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    const bool aDots = a == u"." || a == u"..", bDots = b == u"." || b == u"..";
    if (aDots != bDots) return aDots;
    return SortsBefore(a, b);
  });
  std::vector<WIN32_FIND_DATAW> entries;
  const std::string base = linuxFolder->back() == '/' ? *linuxFolder : *linuxFolder + "/";
  for (const auto& name : names) {
    WIN32_FIND_DATAW entry;
    // An entry removed since the listing is left out.
    if (FillEntry(base + Utf16ToUtf8(name), name, entry)) entries.push_back(entry);
  }
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *static_cast<WIN32_FIND_DATAW*>(lpFindFileData) = entries.front();
  auto search = std::make_shared<FindSearch>(std::move(entries));
  WIN32_FIND_DATAW skipped;
  search->Next(skipped);
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto search = LookupHandleAs<FindSearch>(hFindFile, ObjectType::kFindSearch);
  if (!search) return FALSE;
  if (!search->Next(*lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!LookupHandle(hFindFile, ObjectType::kFindSearch)) return FALSE;
  RemoveHandle(hFindFile);
  return TRUE;
}
