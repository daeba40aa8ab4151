#include "platform/kernel32/file_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"

namespace brindle::platform {

FileObject::~FileObject() {
  if (deleteOnClose_ && !linuxPath_.empty()) {
    struct stat open {}, named {};
    if (fstat(descriptor_, &open) == 0 && lstat(linuxPath_.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino) {
      if (S_ISDIR(named.st_mode)) {
        rmdir(linuxPath_.c_str());
      } else {
        unlink(linuxPath_.c_str());
      }
    }
  }
  close(descriptor_);
}

std::u16string WindowsPathFromResolvedLinux(const std::string& resolvedPath) {
  const std::string driveC = MachineFolder("C");
  char resolved[PATH_MAX];
  if (realpath(driveC.c_str(), resolved) != nullptr) {
    const std::string resolvedC = resolved;
    if (resolvedC != driveC && resolvedPath.compare(0, resolvedC.size(), resolvedC) == 0 &&
        (resolvedPath.size() == resolvedC.size() || resolvedPath[resolvedC.size()] == '/')) {
      return WindowsPathFromLinux(driveC + resolvedPath.substr(resolvedC.size()));
    }
  }
  return WindowsPathFromLinux(resolvedPath);
}

}  // namespace brindle::platform
