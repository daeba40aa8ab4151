// The folders below the install folder that deleting listed files may have emptied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle {

class EmptiedFolders {
 public:
  explicit EmptiedFolders(std::u16string_view installFolder) : installFolder_(installFolder) {}
  // Notes every parent of the deleted file below the install folder, each once.
  void AddParentsOf(std::u16string_view deletedPath);
  // Removes the noted folders, deepest first, so that only those left empty go.
  void RemoveEmpty();

 private:
  std::u16string installFolder_;
  std::vector<std::u16string> folders_;
};

}  // namespace brindle
