// What one upload request created: the open file (none for a folder), where it is, and the
// grant it holds.
#pragma once

#include <string>

#include "foundation/scoped_handle.h"

namespace brindle {

struct UploadTarget {
  ScopedHandle handle;         // the created file; empty for folders
  std::u16string path;         // the created file or folder
  std::string relativePath;    // UTF-8, '/'-joined, as the browser is shown it
  std::u16string grantKey;     // the folder grant this upload holds, or empty
  std::string grantClient;     // the client address the grant belongs to
};

}  // namespace brindle
