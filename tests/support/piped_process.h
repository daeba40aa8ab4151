// A process of the test's own with its standard input and output on pipes, for helpers that
// speak to it a line at a time. It leads a process group of its own; when this goes, its input
// closes, it has 5 s to end, and then its group is ended by its id.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brindle::test {

class PipedProcess {
 public:
  // `args[0]` is looked up on PATH.
  explicit PipedProcess(std::vector<std::string> args);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Write(const std::string& line);
  // One line of output without its end; empty at the end of the output. The processes here
  // answer within their own time-outs.
  std::string ReadLine();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace brindle::test
