// File-system tests and changes shared by install, update, clipboard and transfer code. Nothing
// here follows a link or junction into its target.
#pragma once

#include <string_view>

namespace brindle {

// False for an empty path or one without attributes.
bool IsDirectory(std::u16string_view path);
// Exists and is neither a folder nor a device.
bool IsRegularFile(std::u16string_view path);
bool IsReparsePoint(std::u16string_view path);
// A folder that holds nothing; false when it is not a folder or cannot be listed.
bool IsDirectoryEmpty(std::u16string_view path);
// Creates the folder and its missing parents; true when it is a folder at the end. `created` is
// set when a folder was made.
bool CreateDirectories(std::u16string_view path, bool* created = nullptr);
// RemoveDirectoryW for a folder, DeleteFileW otherwise.
bool DeleteFileOrEmptyDir(std::u16string_view path);
// Deletes what it can (read-only files too; a link is removed, its target left alone) and
// reports whether the path is gone. A path that never existed counts as gone.
bool DeleteTree(std::u16string_view path);

}  // namespace brindle
