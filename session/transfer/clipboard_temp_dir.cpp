/*
 * Works out where clipboard files are kept and removes the old ones. The path comes from the
 * session user's profile, with a temp directory as fallback for some accounts. The purge at start
 * resolves the path first and then deletes while impersonating the session user.
 */
#include "session/transfer/clipboard_temp_dir.h"

#include "foundation/dir_entry.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "platform/windows.h"
#include "session/transfer/destination_folder.h"
#include "session/transfer/session_user.h"

namespace brindle {
namespace {

constexpr char16_t kTempFolder[] = u"Temp";
constexpr char16_t kClipboardFolder[] = u"BrindleClipboard";

std::uint64_t NowFileTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Joins the two 32-bit halves into one count of 100 ns units, comparable with
  // kClipboardFileLifetime.
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

bool ClipboardTempDir(std::u16string& path, std::string* error) {
  std::u16string localAppData;
  // As LocalSystem a failed lookup is final; with any other result the temp directory is tried.
  if (IsProcessLocalSystem() == 1) {
    if (!SessionUserKnownFolder(FOLDERID_LocalAppData, localAppData, error)) return false;
  } else if (!SessionUserKnownFolder(FOLDERID_LocalAppData, localAppData, nullptr)) {
    const std::u16string temp = GetTempDirectory();
    if (temp.empty()) {
      if (error != nullptr) *error = "Could not resolve destination folder";
      return false;
    }
    path = JoinPath(temp, kClipboardFolder);
    return true;
  }
  path = JoinPath(JoinPath(localAppData, kTempFolder), kClipboardFolder);
  return true;
}

void PurgeClipboardTempDir(std::u16string_view folder) {
  if (IsMissingOrReparsePoint(folder)) return;
  const std::uint64_t now = NowFileTime();
  ForEachEntryInDir(folder, [now](const DirEntry& entry) {
    if (IsDirEntryReparsePoint(entry)) return true;
    const bool isFolder = IsDirEntryDirectory(entry);
    if (!isFolder && !IsDirEntryRegularFile(entry)) return true;
    // Entries dated now or later are kept, which also stops the unsigned subtraction from
    // wrapping. A folder is judged by its own write time, not by its contents.
    if (entry.lastWriteTime >= now || now - entry.lastWriteTime <= kClipboardFileLifetime) return true;
    if (isFolder) {
      DeleteTree(entry.fullPath);
    } else {
      DeleteFileW(entry.fullPath.c_str());
    }
    return true;
  });
}

void PurgeClipboardTempDirAtStart() {
  std::u16string folder;
  if (!ClipboardTempDir(folder, nullptr)) return;
  ScopedSessionImpersonation impersonation(false);
  // Without a successful impersonation nothing is deleted.
  if (impersonation.state().ok) PurgeClipboardTempDir(folder);
}

}  // namespace brindle
