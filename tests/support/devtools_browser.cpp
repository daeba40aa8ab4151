#include "tests/support/devtools_browser.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/test_environment.h"

namespace brindle::test {
namespace {

using namespace std::chrono_literals;

// The first line of the driver: {"ok": true, "value": the browser's process id}.
pid_t BrowserPidOf(const std::string& line) {
  const std::size_t at = line.find("\"value\":");
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(line.c_str() + at + 8));
}

}  // namespace

DevToolsBrowser::DevToolsBrowser(const std::vector<std::string>& prefix, const std::filesystem::path& profile,
                                 const std::vector<std::string>& flags) {
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {"python3", (SourceDir() / "tests/support/devtools/devtools_driver.py").string(),
                           profile.string()});
  args.insert(args.end(), flags.begin(), flags.end());
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  driverPid_ = fork();
  if (driverPid_ == 0) {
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
  if (driverPid_ > 0) browserPid_ = BrowserPidOf(ReadLine());
}

DevToolsBrowser::~DevToolsBrowser() {
  // The driver quits its browser at the end of its input; ended by its id when it does not.
  if (input_ >= 0) close(input_);
  if (driverPid_ > 0) {
    for (int i = 0; i < 100 && waitpid(driverPid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    kill(-driverPid_, SIGKILL);
    waitpid(driverPid_, nullptr, 0);
  }
  if (output_ != nullptr) fclose(output_);
}

std::string DevToolsBrowser::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (input_ < 0 || write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  return ReadLine();
}

std::string DevToolsBrowser::ReadLine() {
  char* line = nullptr;
  std::size_t size = 0;
  const ssize_t n = output_ != nullptr ? getline(&line, &size, output_) : -1;
  std::string text = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
  free(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace brindle::test
