#include "platform/base/machine_model.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace brindle::platform {

bool EnsureLinuxFolder(const std::string& path) {
  if (path.empty()) return false;
  // Nearly always there already: one stat instead of a mkdir per path component (input and
  // capture read the machine model on every call).
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return true;
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string MachineRoot() {
  std::string root = MachineRootPath();
  EnsureLinuxFolder(root);
  return root;
}

std::string MachineRootPath() {
  std::string root;
  if (const char* configured = std::getenv("BRINDLE_MACHINE_ROOT"); configured && *configured) {
    root = configured;
  } else if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    root = std::string(state) + "/brindle/machine";
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home && *home ? home : "/tmp") + "/.local/state/brindle/machine";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string MachineFolder(std::string_view relative) {
  std::string path = MachineRoot() + "/" + std::string(relative);
  EnsureLinuxFolder(path);
  return path;
}

}  // namespace brindle::platform
