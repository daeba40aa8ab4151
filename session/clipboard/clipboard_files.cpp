// Uploaded files on the Windows clipboard as a file list, checked as the session user step by step
// below the clipboard temporary folder, so that no entry reaches outside it or through a link.
#include "session/clipboard/clipboard_files.h"

#include <cstring>
#include <mutex>

#include "foundation/file_system.h"
#include "foundation/input_desktop.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/kernel32/file_information.h"
#include "platform/shell32/shlobj.h"
#include "session/clipboard/clipboard_access.h"
#include "session/clipboard/clipboard_blocks.h"
#include "session/transfer/clipboard_temp_dir.h"
#include "session/transfer/destination_folder.h"
#include "session/transfer/session_user.h"
#include "session/transfer/transfer_names.h"

namespace brindle {
namespace {

// The full path of one entry when every step below the folder exists and is no link, every inner
// step is a folder and the last a folder or a file that is not a device.
std::optional<std::u16string> CheckedEntryPath(const std::u16string& folder, const std::string& relative) {
  const auto segments = SplitRelativePath(relative, false);
  if (!segments) return std::nullopt;
  std::u16string path = folder;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    path = JoinPath(path, Utf8ToWide((*segments)[i]));
    if (IsMissingOrReparsePoint(path)) return std::nullopt;
    const bool last = i + 1 == segments->size();
    if (!last && !IsDirectory(path)) return std::nullopt;
    if (last && !IsDirectory(path) && !IsRegularFile(path)) return std::nullopt;
  }
  return path;
}

ScopedGlobal DropFilesBlock(const std::vector<std::u16string>& paths, std::string& error) {
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::u16string list;
  for (const std::u16string& path : paths) {
    list += path;
    list += u'\0';
  }
  list += u'\0';
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(char16_t));
  return ClipboardBlock(bytes.data(), bytes.size(), error);
}

}  // namespace

std::optional<std::uint64_t> RegularFileSize(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool WriteClipboardFiles(TransferContext& context, const std::vector<std::string>& relativePaths, std::string& error) {
  std::u16string folder;
  if (!ClipboardTempDir(folder, &error)) return false;
  std::vector<std::u16string> paths;
  ClipboardImage image;
  {
    ScopedSessionImpersonation asUser(true);
    if (!asUser.state().ok) {
      error = asUser.state().error.empty() ? "Active user session unavailable for clipboard file access."
                                           : asUser.state().error;
      return false;
    }
    if (IsMissingOrReparsePoint(folder)) {
      error = "Invalid clipboard directory.";
      return false;
    }
    for (const std::string& relative : relativePaths) {
      if (auto path = CheckedEntryPath(folder, relative)) paths.push_back(*path);
    }
    if (paths.empty()) {
      error = "No valid clipboard files.";
      return false;
    }
    if (paths.size() == 1 && IsRegularFile(paths.front()) && IsImageFileName(paths.front())) {
      image = ImageFileToClipboard(paths.front());
    }
  }
  ScopedGlobal drop = DropFilesBlock(paths, error);
  if (!drop) return false;
  const DWORD copy = DROPEFFECT_COPY;
  ScopedGlobal effect = ClipboardBlock(&copy, sizeof copy, error);
  if (!effect) return false;
  const UINT effectFormat = RegisterClipboardFormatW(u"Preferred DropEffect");

  std::lock_guard hold(context.clipboardMutex);
  AttachToInputDesktop();
  ClipboardOwnerWindow owner;
  if (!OpenAndEmptyClipboard(owner, error)) return false;
  if (image.png && SetClipboardData(image.pngFormat, image.png.get()) != nullptr) image.png.release();
  if (image.dib && SetClipboardData(CF_DIBV5, image.dib.get()) != nullptr) image.dib.release();
  const bool dropSet = SetClipboardData(CF_HDROP, drop.get()) != nullptr;
  if (dropSet) {
    drop.release();
    if (effectFormat != 0 && SetClipboardData(effectFormat, effect.get()) != nullptr) effect.release();
  }
  CloseClipboard();
  context.lastClipboardSequence = GetClipboardSequenceNumber();
  if (!dropSet) {
    error = "Failed to write clipboard files.";
    return false;
  }
  return true;
}

}  // namespace brindle
