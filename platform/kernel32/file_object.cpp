#include "platform/kernel32/file_object.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"

namespace brindle::platform {

FileObject::~FileObject() { close(descriptor_); }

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
