// Back end of process handles: a child started with posix_spawn and its exit status.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/kernel32/process_object.h"
#include "platform/kernel32/processthreadsapi.h"

namespace brindle::platform {

struct SpawnRequest {
  std::string program;                 // Linux path of the executable.
  std::vector<std::string> arguments;  // argv, argv[0] included.
  std::vector<std::string> environment;
  std::string workingFolder;           // Empty: the parent's.
  int standardDescriptors[3] = {-1, -1, -1};  // -1: the parent's own.
  // DETACHED_PROCESS: no console, so no terminal: a session of its own, standard descriptors on
  // the null device (unless handed over).
  bool detached = false;
  // CREATE_NEW_PROCESS_GROUP: a process group of its own (a console's Ctrl+C does not reach it).
  bool newProcessGroup = false;
};

// A started child: its handle has every right, and the exit status is collected here.
class ChildProcess final : public ProcessObject {
 public:
  ChildProcess(pid_t pid, ProcessAccount account) : ProcessObject(pid, PROCESS_ALL_ACCESS, account) {}
  ~ChildProcess() override;

  // Collects the exit status when the child has ended; true once it has.
  bool Poll();
  DWORD exitCode();
  bool Terminate(DWORD exitCode);

  // Until its status is collected the child's id cannot be reused.
  bool IsRunning() override { return !Poll(); }

 private:
  std::mutex lock_;
  bool ended_ = false;
  bool terminatedByCall_ = false;
  DWORD exitCode_ = 0;
};

// Starts the program; returns the child's pid, or -1 with errno.
pid_t SpawnChild(const SpawnRequest& request);
// Hands a child that nobody waits for any more to a background reaper, so that it leaves no zombie.
void ReapLater(pid_t pid);

}  // namespace brindle::platform
