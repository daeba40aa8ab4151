#include "foundation/dir_entry.h"

#include <utility>
#include <vector>

#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// kFailed: the listing broke off after it started; kCannotStart: it never started.
enum class ListResult { kDone, kStopped, kFailed, kCannotStart };

bool IsDotEntry(const WCHAR* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// Lists one folder, calling `visit` for each entry but "." and ".."; `visit` returns false to stop.
// An empty listing (ERROR_FILE_NOT_FOUND, ERROR_NO_MORE_FILES) is a success.
template <typename Visit>
ListResult ListFolder(const std::u16string& folder, const std::u16string& relativeFolder, Visit visit) {
  WIN32_FIND_DATAW data{};
  const std::u16string pattern = JoinPath(folder, u"*");
  ScopedFindHandle search(
      ValidHandleOrNull(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0)));
  if (!search) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? ListResult::kDone : ListResult::kCannotStart;
  }
  do {
    if (IsDotEntry(data.cFileName)) continue;
    DirEntry entry;
    entry.name = data.cFileName;
    entry.fullPath = JoinPath(folder, entry.name);
    entry.relativePath = relativeFolder.empty() ? entry.name : relativeFolder + u"\\" + entry.name;
    entry.attributes = data.dwFileAttributes;
    entry.lastWriteTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
    if (!visit(std::move(entry))) return ListResult::kStopped;
  } while (FindNextFileW(search.get(), &data));
  return GetLastError() == ERROR_NO_MORE_FILES ? ListResult::kDone : ListResult::kFailed;
}

bool WalkTree(std::u16string_view root, const std::function<bool(const DirEntry&)>& callback) {
  std::vector<std::pair<std::u16string, std::u16string>> pending = {{std::u16string(root), u""}};
  while (!pending.empty()) {
    const auto [folder, relative] = std::move(pending.back());
    pending.pop_back();
    const ListResult result = ListFolder(folder, relative, [&](DirEntry entry) {
      if (!callback(entry)) return false;
      if (IsDirEntryDirectory(entry) && !IsDirEntryReparsePoint(entry)) {
        pending.emplace_back(std::move(entry.fullPath), std::move(entry.relativePath));
      }
      return true;
    });
    if (result == ListResult::kStopped) return true;
    if (result == ListResult::kFailed || result == ListResult::kCannotStart) return false;
  }
  return true;
}

}  // namespace

bool IsDirEntryDirectory(const DirEntry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsDirEntryRegularFile(const DirEntry& entry) {
  return (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsDirEntryReparsePoint(const DirEntry& entry) { return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool ForEachFileInTree(std::u16string_view root, const std::function<void(const DirEntry&)>& callback) {
  return WalkTree(root, [&](const DirEntry& entry) {
    callback(entry);
    return true;
  });
}

bool ForEachFileInTreeWhile(std::u16string_view root, const std::function<bool(const DirEntry&)>& callback) {
  return WalkTree(root, callback);
}

bool ForEachEntryInDir(std::u16string_view folder, const std::function<bool(const DirEntry&)>& callback) {
  return ListFolder(std::u16string(folder), u"", [&](DirEntry entry) { return callback(entry); }) !=
         ListResult::kCannotStart;
}

}  // namespace brindle
