// An exclusive lock over one piece of machine-model state, shared by every process of the
// machine: an flock on a lock file, held for the scope of the object. The kernel drops it when
// the holder dies, so a crashed process never leaves the state locked.
#pragma once

#include <string>

namespace brindle::platform {

class MachineFileLock {
 public:
  // Locks `path` (created when missing); ok() is false when it cannot be opened.
  explicit MachineFileLock(const std::string& path);
  ~MachineFileLock();
  MachineFileLock(const MachineFileLock&) = delete;
  MachineFileLock& operator=(const MachineFileLock&) = delete;
  bool ok() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

}  // namespace brindle::platform
