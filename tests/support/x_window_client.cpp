/*
 * Runs a client program on two pipes, one to its standard input and one from its standard output.
 * The constructor forks, execs and waits for the client's first line, reporting any failure only
 * through ready_. The destructor closes input_, which the client sees as end of file, then reaps
 * it.
 */
#include "tests/support/x_window_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/test_environment.h"

namespace brindle::test {

std::filesystem::path XWindowClientPath() { return BinDir() / "x_window_client"; }

XWindowClient::XWindowClient(const std::vector<std::string>& arguments,
                             const std::filesystem::path& program) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0) return;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // An inherited write end would keep the client's own standard input from ever reaching end of
    // file.
    close(toChild[1]);
    close(fromChild[0]);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  // With this copy closed, a client that exits early, such as with 127 after a failed execv, ends
  // the read below with 0 instead of using up the deadline.
  close(fromChild[1]);
  // Set before the fork check so that the destructor closes it even when pid_ is -1.
  input_ = toChild[1];
  if (pid_ < 0) {
    close(fromChild[0]);
    return;
  }
  // "ready\n" within 10 s.
  std::string said;
  pollfd descriptor{fromChild[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&descriptor, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t count = read(fromChild[0], buffer, sizeof buffer);
    if (count <= 0) break;
    said.append(buffer, static_cast<std::size_t>(count));
  }
  close(fromChild[0]);
  ready_ = said == "ready\n";
}

XWindowClient::~XWindowClient() {
  if (input_ >= 0) close(input_);
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace brindle::test
