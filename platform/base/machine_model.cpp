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

namespace {

// The root from the three variables that choose it (null or empty when unset).
std::string RootFromVariables(const char* configured, const char* state, const char* home) {
  std::string root;
  if (configured && *configured) {
    root = configured;
  } else if (state && *state) {
    root = std::string(state) + "/brindle/machine";
  } else {
    root = std::string(home && *home ? home : "/tmp") + "/.local/state/brindle/machine";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::string MachineRootPath() {
  return RootFromVariables(std::getenv("BRINDLE_MACHINE_ROOT"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

std::string MachineRootPathOf(const std::vector<std::string>& environment) {
  const auto find = [&environment](std::string_view name) -> const char* {
    for (const std::string& entry : environment) {
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
        return entry.c_str() + name.size() + 1;
      }
    }
    return nullptr;
  };
  return RootFromVariables(find("BRINDLE_MACHINE_ROOT"), find("XDG_STATE_HOME"), find("HOME"));
}

std::string MachineFolder(std::string_view relative) {
  std::string path = MachineRoot() + "/" + std::string(relative);
  EnsureLinuxFolder(path);
  return path;
}

}  // namespace brindle::platform
