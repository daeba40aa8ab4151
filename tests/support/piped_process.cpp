/*
 * Runs a child with pipes as its standard input and output and exchanges lines with it. If a pipe
 * cannot be made, the members keep their initial values, so Write returns false and ReadLine gives
 * an empty string.
 */
#include "tests/support/piped_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace brindle::test {

PipedProcess::PipedProcess(std::vector<std::string> args) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The group takes the child's id, which lets the destructor's kill(-pid_) reach processes the
    // child started as well.
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = fdopen(out[0], "r");
}

PipedProcess::~PipedProcess() {
  using namespace std::chrono_literals;
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    // The closed input is the child's cue to finish; 50 waits of 100 ms give it 5 s.
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ != nullptr) fclose(output_);
}

bool PipedProcess::Write(const std::string& line) {
  const std::string text = line + "\n";
  return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string PipedProcess::ReadLine() {
  char* line = nullptr;
  std::size_t size = 0;
  const ssize_t n = output_ != nullptr ? getline(&line, &size, output_) : -1;
  std::string text = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
  // getline may allocate the buffer even when it fails, so it is freed on every path.
  free(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace brindle::test
