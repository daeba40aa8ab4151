#include "tests/support/display_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace brindle::test {
namespace {

// The server writes its display number once it accepts connections; a loaded machine needs seconds.
constexpr int kStartTimeoutMs = 15000;
// Test programs run in network namespaces of their own, where a server cannot see another's
// abstract socket: left to pick with -displayfd alone, every one of them takes display 0 and they
// share its lock file and compiled keymap file in the one file system, which makes concurrent
// starts fail. So the number is chosen here, held by a lock on a file of its own for as long as
// the server runs. The range stays clear of the low numbers that desktops use.
constexpr int kFirstDisplay = 200;
constexpr int kDisplayCount = 800;
// A number whose server exits at once (a foreign server holds it) is left for the next one.
constexpr int kStartAttempts = 8;

// Locks the first free number at or after `from`; the lock's descriptor, or -1.
int HoldFreeDisplay(int from, int& number) {
  for (int n = from; n < kFirstDisplay + kDisplayCount; ++n) {
    const std::string path = "/tmp/brindle-display-" + std::to_string(n) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      number = n;
      return fd;
    }
    close(fd);
  }
  return -1;
}

// Reads the pipe until a whole line arrives: the number, empty when the server ended first
// (`ended`) or the start time ran out.
std::string ReadAnnouncedNumber(int fd, bool& ended) {
  ended = false;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      ended = true;
      return {};
    }
    number.append(buffer, static_cast<std::size_t>(got));
  }
  number.pop_back();
  return number;
}

pid_t Spawn(const std::string& program, std::vector<std::string> args, int announceFd) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end must reach the server without O_CLOEXEC: dup2 onto itself clears the flag.
  posix_spawn_file_actions_adddup2(&actions, announceFd, announceFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

void ReleaseDisplay(DisplayServerProcess& server) {
  if (server.displayHold >= 0) close(server.displayHold);
  server.displayHold = -1;
}

}  // namespace

std::string StartDisplayServer(const std::string& program, const std::vector<std::string>& arguments,
                               DisplayServerProcess& server) {
  server = {};
  int number = kFirstDisplay - 1;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    server.displayHold = HoldFreeDisplay(number + 1, number);
    if (server.displayHold < 0) return {};
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) break;
    std::vector<std::string> args = {program, ":" + std::to_string(number), "-displayfd", std::to_string(pipeFds[1])};
    args.insert(args.end(), arguments.begin(), arguments.end());
    server.pid = Spawn(program, std::move(args), pipeFds[1]);
    close(pipeFds[1]);
    if (server.pid < 0) {
      close(pipeFds[0]);
      break;
    }
    bool ended = false;
    const std::string announced = ReadAnnouncedNumber(pipeFds[0], ended);
    close(pipeFds[0]);
    if (!announced.empty()) return ":" + announced;
    if (!ended) return {};  // still starting: the caller ends it
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    ReleaseDisplay(server);
  }
  ReleaseDisplay(server);
  return {};
}

void StopDisplayServer(DisplayServerProcess& server) {
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);
  }
  server.pid = -1;
  ReleaseDisplay(server);
}

}  // namespace brindle::test
