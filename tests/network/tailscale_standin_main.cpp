// A stand-in of Tailscale's command-line program for the tests, installed as
// "C:\Program Files\Tailscale\tailscale.exe" of the test's machine model. Everything it does is
// steered by files in "tailscale-standin" under BRINDLE_MACHINE_ROOT:
//   status        printed for "status --json" (missing: exit 1, as without the daemon)
//   serve-status  printed for "serve status --json" (missing: "{}")
//   serve-exit    exit code of "serve --bg --https=7443 http://127.0.0.1:17581" (default 0)
//   behaviour     one line applied to every call: "sleep MS" (then answer), "flood" (write
//                 without end), "stderr" (a line on standard error, then answer), "fail N"
//                 (exit N without output), "hang-up MS" (close standard output, then sleep)
// Each call appends its arguments as one line to "calls.log" and its pid to "pids".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ControlDir() {
  const char* root = std::getenv("BRINDLE_MACHINE_ROOT");
  return std::string(root ? root : ".") + "/tailscale-standin/";
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  text = buffer.str();
  return true;
}

void WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n <= 0) std::exit(3);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = ControlDir();
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  std::ofstream(dir + "calls.log", std::ios::app) << arguments << "\n";
  std::ofstream(dir + "pids", std::ios::app) << getpid() << "\n";

  std::string behaviour;
  ReadFile(dir + "behaviour", behaviour);
  if (behaviour.rfind("sleep ", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(behaviour.c_str() + 6)));
  } else if (behaviour.rfind("flood", 0) == 0) {
    const std::string block(65536, 'x');
    for (;;) WriteAll(block);
  } else if (behaviour.rfind("stderr", 0) == 0) {
    std::fprintf(stderr, "warning: this line belongs on standard error\n");
    std::fflush(stderr);
  } else if (behaviour.rfind("hang-up ", 0) == 0) {
    close(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(behaviour.c_str() + 8)));
    return 0;
  } else if (behaviour.rfind("fail ", 0) == 0) {
    return std::atoi(behaviour.c_str() + 5);
  }

  std::string text;
  if (arguments == "status --json") {
    if (!ReadFile(dir + "status", text)) {
      std::fprintf(stderr, "failed to connect to local tailscaled\n");
      return 1;
    }
    WriteAll(text);
    return 0;
  }
  if (arguments == "serve status --json") {
    WriteAll(ReadFile(dir + "serve-status", text) ? text : "{}\n");
    return 0;
  }
  if (arguments == "serve --bg --https=7443 http://127.0.0.1:17581") {
    const int code = ReadFile(dir + "serve-exit", text) ? std::atoi(text.c_str()) : 0;
    if (code == 0) WriteAll("Available within your tailnet:\n\nhttps://studio-pc.tail1234.ts.net:7443/\n");
    return code;
  }
  std::fprintf(stderr, "unknown command: %s\n", arguments.c_str());
  return 2;
}
