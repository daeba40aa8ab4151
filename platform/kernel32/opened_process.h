// A process opened by its id (OpenProcess). The handle pins the very process through a Linux
// process descriptor, so it never follows the id to a newer process, and becomes signalled when
// the process ends.
#pragma once

#include "platform/kernel32/process_object.h"

namespace brindle::platform {

class OpenedProcess final : public ProcessObject {
 public:
  // Takes ownership of processDescriptor (from pidfd_open).
  OpenedProcess(pid_t pid, int processDescriptor, DWORD access, ProcessAccount account)
      : ProcessObject(pid, access, account), descriptor_(processDescriptor) {}
  ~OpenedProcess() override;

  bool IsRunning() override;
  // Sends the kill; false when the process has already ended.
  bool Terminate();

 private:
  const int descriptor_;
};

}  // namespace brindle::platform
