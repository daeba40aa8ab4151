#include "tests/support/namespace_rerun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace brindle::test {
namespace {

constexpr char kInsideVariable[] = "BRINDLE_NAMESPACE_RUN";

}  // namespace

int RunThisProgramInside(const NetworkNamespace& ns, const std::string& filter,
                         const std::vector<std::string>& variables, int timeoutMs) {
  char self[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return -1;
  return RunProgramInside(ns, std::string(self, static_cast<std::size_t>(length)), filter, variables, timeoutMs);
}

int RunProgramInside(const NetworkNamespace& ns, const std::string& program, const std::string& filter,
                     const std::vector<std::string>& variables, int timeoutMs) {
  std::vector<std::string> args = ns.ExecArgs();
  args.push_back("env");
  args.push_back(std::string(kInsideVariable) + "=1");
  for (const std::string& variable : variables) args.push_back(variable);
  args.push_back(program);
  args.push_back("--gtest_filter=" + filter);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InsideNamespaceRun() { return std::getenv(kInsideVariable) != nullptr; }

std::string RunVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace brindle::test
