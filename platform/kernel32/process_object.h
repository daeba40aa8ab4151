// What every process handle refers to: a process id, the rights the handle was opened with, and
// the account its token carries. Started children (child_process.h) and processes opened by id
// (opened_process.h) are the two kinds.
#pragma once

#include <sys/types.h>

#include "platform/advapi32/process_account.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_types.h"

namespace brindle::platform {

class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, DWORD access, ProcessAccount account)
      : KernelObject(ObjectType::kProcess), pid_(pid), access_(access), account_(account) {}

  pid_t pid() const { return pid_; }
  DWORD access() const { return access_; }
  const ProcessAccount& account() const { return account_; }
  bool HasAccess(DWORD rights) const { return (access_ & rights) != 0; }
  // Whether the process still runs; answered in a way that never mistakes a newer process that
  // reuses the id for this one.
  virtual bool IsRunning() = 0;

  bool IsSignaled() override { return !IsRunning(); }
  bool ChangesFromOutside() const override { return true; }

 private:
  const pid_t pid_;
  const DWORD access_;
  const ProcessAccount account_;
};

}  // namespace brindle::platform
