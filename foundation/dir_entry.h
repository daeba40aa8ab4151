// Folder listing and tree walks. Links and junctions are reported but never entered, so a walk
// stays inside the tree it was given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brindle {

struct DirEntry {
  std::u16string fullPath;      // The walked folder joined with name.
  std::u16string relativePath;  // Below the walk root, components joined with "\".
  std::u16string name;
  std::uint32_t attributes = 0;  // Win32 file attributes.
  std::uint64_t lastWriteTime = 0;  // FILETIME.
};

bool IsDirEntryDirectory(const DirEntry& entry);
// Neither a folder nor a device.
bool IsDirEntryRegularFile(const DirEntry& entry);
bool IsDirEntryReparsePoint(const DirEntry& entry);

// Every entry of the tree: a folder's entries are all reported before any of its subfolders is
// entered, and the subfolders found last are walked first. True when every listing succeeded.
bool ForEachFileInTree(std::u16string_view root, const std::function<void(const DirEntry&)>& callback);
// The same walk; a false from the callback ends it at once, with true.
bool ForEachFileInTreeWhile(std::u16string_view root, const std::function<bool(const DirEntry&)>& callback);
// One level only (relativePath = name), until the callback returns false; false when the folder
// cannot be listed.
bool ForEachEntryInDir(std::u16string_view folder, const std::function<bool(const DirEntry&)>& callback);

}  // namespace brindle
