/*
 * Turns a path given as text into one checked folder identity and wraps two small file-system
 * calls. ValidateAbsoluteFolder goes from text checks to an open handle and takes its answer from
 * that handle, not from the text; FolderGrantKey then folds the final path so that spellings
 * differing in case compare equal. The calls run under whatever identity the calling thread has at
 * that moment.
 */
#include "session/transfer/destination_folder.h"

#include <cwctype>
#include <vector>

#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/path_normalization.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// GetFinalPathNameByHandleW's buffer: results of 1 to 1039 characters are used.
constexpr DWORD kFinalPathBufferChars = 1040;

bool HasParentSegment(std::u16string_view path) {
  std::size_t start = 0;
  // One step past the end, so that the last segment is tested too: in "C:\a\.." it ends at i ==
  // size. Only a whole segment counts, so "C:\a..b" passes.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'\\' && path[i] != u'/') continue;
    if (path.substr(start, i - start) == u"..") return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

bool ValidateAbsoluteFolder(std::u16string_view path, std::u16string& finalPath) {
  // The separator is required because "C:name" is relative to the drive's current folder.
  if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return false;
  if (HasParentSegment(path)) return false;
  // A view need not end in a zero, which CreateFileW needs. Backup semantics are what lets it open
  // a folder at all.
  const std::u16string terminated(path);
  // The folder itself, never where a link would lead.
  const ScopedHandle folder(ValidHandleOrNull(CreateFileW(
      terminated.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!folder) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  std::vector<WCHAR> buffer(kFinalPathBufferChars);
  const DWORD length = GetFinalPathNameByHandleW(folder.get(), buffer.data(), kFinalPathBufferChars,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // With too small a buffer the call returns the size it needs, so such a length does not describe
  // text in the buffer.
  if (length == 0 || length >= kFinalPathBufferChars) return false;
  finalPath = TrimTrailingSeparators(PlainFinalPath(std::u16string_view(buffer.data(), length)));
  return true;
}

std::u16string FolderGrantKey(std::u16string_view finalPath) {
  std::u16string key(finalPath);
  for (char16_t& c : key) c = static_cast<char16_t>(std::towlower(c));
  while (key.size() > 3 && (key.back() == u'\\' || key.back() == u'/')) key.pop_back();
  return key;
}

bool IsMissingOrReparsePoint(std::u16string_view path) {
  const std::u16string terminated(path);
  const DWORD attributes = GetFileAttributesW(terminated.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

CreateDirectoryResult TryCreateDirectory(std::u16string_view path) {
  const std::u16string terminated(path);
  if (CreateDirectoryW(terminated.c_str(), nullptr)) return CreateDirectoryResult::kCreated;
  // This error also comes when a file, not a folder, already has the name.
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateDirectoryResult::kAlreadyExists : CreateDirectoryResult::kFailed;
}

}  // namespace brindle
