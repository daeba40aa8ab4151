#include "platform/kernel32/linux_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace brindle::platform {
namespace {

std::string ProcPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// The whole of a /proc file; nothing with errno when it cannot be read.
std::optional<std::string> ReadProcFile(pid_t pid, const char* entry) {
  const int descriptor = open(ProcPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  ssize_t length;
  while ((length = read(descriptor, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<std::size_t>(length));
  const int readError = errno;
  close(descriptor);
  if (length < 0) {
    errno = readError;
    return std::nullopt;
  }
  return content;
}

}  // namespace

std::vector<pid_t> ListProcessIds() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (pid != 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

std::optional<ProcessStatus> ReadProcessStatus(pid_t pid) {
  const std::optional<std::string> stat = ReadProcFile(pid, "stat");
  if (!stat) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ')'.
  const std::size_t open = stat->find('(');
  const std::size_t close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    errno = EINVAL;
    return std::nullopt;
  }
  ProcessStatus status;
  status.command = stat->substr(open + 1, close - open - 1);
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  // Fields after the name, counted from 3 (state) as proc(5) does: 4 is ppid, 20 num_threads,
  // 22 starttime, 49 env_end.
  for (int index = 3; fields >> field && index <= 49; ++index) {
    if (index == 3) status.state = field.empty() ? '?' : field[0];
    if (index == 22) status.startTicks = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 4) status.parent = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
    if (index == 20) status.threads = static_cast<unsigned>(std::strtoul(field.c_str(), nullptr, 10));
    if (index == 49) status.environmentEnd = std::strtoul(field.c_str(), nullptr, 10);
  }
  return status;
}

std::optional<std::string> ReadProcessExecutable(pid_t pid) {
  const std::string link = ProcPath(pid, "exe");
  std::string target(4096, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) == target.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::optional<std::vector<std::string>> ReadProcessEnvironment(pid_t pid) {
  constexpr int kStartWaitMilliseconds = 200;
  std::optional<std::string> block = ReadProcFile(pid, "environ");
  for (int waited = 0; block && block->empty() && waited < kStartWaitMilliseconds; ++waited) {
    const std::optional<ProcessStatus> status = ReadProcessStatus(pid);
    if (!status || status->environmentEnd != 0) break;  // Started, with an empty environment.
    usleep(1000);
    block = ReadProcFile(pid, "environ");
  }
  if (!block) return std::nullopt;
  std::vector<std::string> environment;
  for (std::size_t start = 0; start < block->size();) {
    std::size_t end = block->find('\0', start);
    if (end == std::string::npos) end = block->size();
    environment.push_back(block->substr(start, end - start));
    start = end + 1;
  }
  return environment;
}

std::optional<ProcessAccount> ReadProcessAccount(pid_t pid) {
  std::optional<std::vector<std::string>> environment = ReadProcessEnvironment(pid);
  if (!environment) return std::nullopt;
  return AccountFromEnvironment(*environment);
}

}  // namespace brindle::platform
