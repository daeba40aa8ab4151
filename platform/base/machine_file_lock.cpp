#include "platform/base/machine_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brindle::platform {

MachineFileLock::MachineFileLock(const std::string& path) {
  descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor_ >= 0) {
    while (flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

MachineFileLock::~MachineFileLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace brindle::platform
