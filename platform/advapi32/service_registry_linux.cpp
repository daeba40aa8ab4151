#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/advapi32/service_registry.h"
#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"

namespace brindle::platform {
namespace {

std::string ServiceFolder(const std::u16string& name) {
  std::string folder = Utf16ToUtf8(name);
  for (char& c : folder) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return MachineFolder("services") + "/" + folder;
}

bool IsUsableName(const std::u16string& name) {
  return !name.empty() && name.find_first_of(u"/\\") == std::u16string::npos && name != u"." && name != u"..";
}

}  // namespace

bool RegisterService(const std::u16string& name) { return IsUsableName(name) && EnsureLinuxFolder(ServiceFolder(name)); }

bool IsServiceRegistered(const std::u16string& name) {
  struct stat status {};
  return IsUsableName(name) && stat(ServiceFolder(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool SetServiceProcess(const std::u16string& name, DWORD pid) {
  if (!IsServiceRegistered(name)) return false;
  const std::string path = ServiceFolder(name) + "/process-id";
  if (pid == 0) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  std::ofstream file(path, std::ios::trunc);
  file << pid << "\n";
  return static_cast<bool>(file);
}

std::optional<DWORD> RunningServiceProcess(const std::u16string& name) {
  if (!IsServiceRegistered(name)) return std::nullopt;
  std::ifstream file(ServiceFolder(name) + "/process-id");
  DWORD pid = 0;
  if (!(file >> pid) || pid == 0) return std::nullopt;
  // A crashed service leaves its record behind; it is stopped all the same.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  return pid;
}

}  // namespace brindle::platform
