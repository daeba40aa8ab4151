#include "bench/host/idle_processes.h"

#include <filesystem>
#include <sstream>

#include "tests/rtc/command_output.h"

namespace bench {

IdleProcesses::IdleProcesses(int count) {
  // Each sleeps with six descriptors open, none of them the pipe that reads the shell's output
  // (which would stay open until they end); the shell prints their ids and leaves.
  std::istringstream ids(CommandOutput(
      "for i in $(seq " + std::to_string(count) +
      "); do sleep 600 </dev/null >/dev/null 2>&1 3</dev/null 4</dev/null 5</dev/null & echo $!; done"));
  for (int pid = 0; ids >> pid;) pids_.push_back(pid);
}

IdleProcesses::~IdleProcesses() {
  std::string command = "kill";
  for (const int pid : pids_) command += " " + std::to_string(pid);
  if (!pids_.empty()) CommandOutput(command);
}

int ProcessCount() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++count;
  }
  return count;
}

}  // namespace bench
