// A PulseAudio daemon of one test's own: its own runtime folder and socket, no default
// configuration, null sinks only, no idle exit; ended by its process id and reaped on
// destruction. Each null sink is kept awake by a low-latency reader of its monitor, as a sound
// card's clock keeps a real sink running; an idle null sink otherwise sleeps up to 2 s before it
// notices a new recording. While it lives, this process and its children (pactl, paplay, parec) talk to it
// alone (PULSE_SERVER) and never start a daemon of their own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_environment.h"

namespace brindle::test {

struct PulseServerOptions {
  // Null sinks at 48 kHz stereo; the first is the default sink.
  std::vector<std::string> sinks = {"speakers"};
};

class PulseServer {
 public:
  explicit PulseServer(const PulseServerOptions& options = {});
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // False when the daemon did not come up within its start time.
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  // "unix:/.../native"
  std::string serverAddress() const;
  // Ends the daemon at once (SIGKILL), as a crash would.
  void Kill();

 private:
  void StartKeeper(const std::string& sink);
  std::filesystem::path KeeperOutput(const std::string& sink) const;
  bool KeepersRunning(std::chrono::steady_clock::time_point deadline) const;
  void EndKeepers();

  ScopedTempDir folder_;
  std::unique_ptr<ScopedVariable> serverVariable_;
  std::unique_ptr<ScopedVariable> clientConfigVariable_;
  pid_t pid_ = -1;
  std::vector<std::string> sinks_;
  std::vector<pid_t> keepers_;
  bool started_ = false;
};

}  // namespace brindle::test
