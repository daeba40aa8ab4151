// What the kernel tells about other processes, read from /proc: the stand-ins of process
// snapshots, opened processes and the TCP owner table share it. Each reader returns nothing with
// errno set (ENOENT: no such process; EACCES or EPERM: the kernel refuses this caller).
#pragma once

#include <sys/types.h>

#include <cerrno>

#include <optional>
#include <string>
#include <vector>

#include "platform/advapi32/process_account.h"

namespace brindle::platform {

// Whether an errno of these readers means the kernel refuses this caller (access denied).
inline bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

// Every process id the kernel lists now.
std::vector<pid_t> ListProcessIds();

struct ProcessStatus {
  char state = '?';  // 'Z' (zombie) and 'X' (dead) have ended
  pid_t parent = 0;
  unsigned threads = 0;
  std::string command;  // The kernel's name of the process: its program's file name, cut to 15 bytes.
  // Where its environment ends in its memory: 0 while exec is still building the process (and
  // for processes the caller may not inspect).
  unsigned long environmentEnd = 0;
  // When it started, in clock ticks since boot: tells it from a later process given the same id.
  unsigned long long startTicks = 0;
};
std::optional<ProcessStatus> ReadProcessStatus(pid_t pid);

// The Linux path of the process's program.
std::optional<std::string> ReadProcessExecutable(pid_t pid);

// The environment the process started with ("NAME=value" entries). A process that exec is still
// building is waited for, briefly, as below.
std::optional<std::vector<std::string>> ReadProcessEnvironment(pid_t pid);

// The account marks of the environment the process started with. A process that exec is still
// building (just started by posix_spawn, whose caller resumes before the new environment is in
// place) is waited for, briefly.
std::optional<ProcessAccount> ReadProcessAccount(pid_t pid);

}  // namespace brindle::platform
