#include "platform/kernel32/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace brindle::platform {
namespace {

DWORD ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGABRT:
        return 3;
      case SIGSEGV:
      case SIGBUS:
        return 0xC0000005;  // STATUS_ACCESS_VIOLATION.
      default:
        return 1;
    }
  }
  return 1;
}

struct Reaper {
  std::mutex lock;
  std::vector<pid_t> pending;
  bool running = false;
};

Reaper& TheReaper() {
  static Reaper* reaper = new Reaper;
  return *reaper;
}

void ReaperLoop() {
  Reaper& reaper = TheReaper();
  for (;;) {
    {
      std::lock_guard guard(reaper.lock);
      std::vector<pid_t> still;
      for (pid_t pid : reaper.pending) {
        int status;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == 0) still.push_back(pid);
      }
      reaper.pending.swap(still);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  std::lock_guard guard(lock_);
  if (!ended_) ReapLater(pid());
}

bool ChildProcess::Poll() {
  std::lock_guard guard(lock_);
  if (ended_) return true;
  int status = 0;
  const pid_t result = waitpid(pid(), &status, WNOHANG);
  if (result == pid()) {
    ended_ = true;
    if (!terminatedByCall_) exitCode_ = ExitCodeFromStatus(status);
  } else if (result < 0 && errno == ECHILD) {
    ended_ = true;  // Reaped elsewhere: the status is lost.
    if (!terminatedByCall_) exitCode_ = 1;
  }
  return ended_;
}

DWORD ChildProcess::exitCode() {
  if (!Poll()) return 259;  // STILL_ACTIVE
  std::lock_guard guard(lock_);
  return exitCode_;
}

bool ChildProcess::Terminate(DWORD exitCode) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return false;
    if (kill(pid(), SIGKILL) != 0) return false;
    terminatedByCall_ = true;
    exitCode_ = exitCode;
  }
  // TerminateProcess is asynchronous on Windows too, but the kill has been sent; collect it soon.
  for (int i = 0; i < 100 && !Poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

pid_t SpawnChild(const SpawnRequest& request) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (request.standardDescriptors[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, request.standardDescriptors[i], i);
    } else if (request.detached) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!request.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling, whatever the parent ignores or blocks.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.detached) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (request.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> argv, envp;
  for (const auto& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    errno = result;
    return -1;
  }
  return pid;
}

void ReapLater(pid_t pid) {
  Reaper& reaper = TheReaper();
  std::lock_guard guard(reaper.lock);
  reaper.pending.push_back(pid);
  if (!reaper.running) {
    reaper.running = true;
    std::thread(ReaperLoop).detach();
  }
}

}  // namespace brindle::platform
