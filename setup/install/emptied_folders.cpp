/*
 * Collects the parents of deleted files and later removes the empty ones, so the files must be
 * gone before RemoveEmpty runs.
 */
#include "setup/install/emptied_folders.h"

#include <algorithm>

#include "foundation/path.h"
#include "foundation/path_normalization.h"
#include "platform/windows.h"

namespace brindle {

void EmptiedFolders::AddParentsOf(std::u16string_view deletedPath) {
  for (std::u16string parent = ParentPath(deletedPath);
       parent.size() > installFolder_.size() && !EqualsIgnoringCase(parent, installFolder_);
       parent = ParentPath(parent)) {
    if (std::find(folders_.begin(), folders_.end(), parent) == folders_.end()) folders_.push_back(parent);
  }
}

void EmptiedFolders::RemoveEmpty() {
  // A subfolder's path is longer than its parent's, so sorting by length removes it first and may
  // leave the parent empty.
  std::sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::u16string& folder : folders_) RemoveDirectoryW(folder.c_str());  // Fails while not empty.
  folders_.clear();
}

}  // namespace brindle
