#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/advapi32/service_registry.h"
#include "platform/advapi32/winsvc.h"
#include "platform/base/machine_model.h"
#include "platform/base/machine_file_lock.h"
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

namespace {

bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  {
    std::ofstream file(partial, std::ios::trunc);
    file << text;
    if (!file.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::string Escape(const std::u16string& text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::u16string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return Utf8ToUtf16(out);
}

}  // namespace

std::string ServiceFolderPath(const std::u16string& name) { return ServiceFolder(name); }

std::optional<ServiceConfig> ReadServiceConfig(const std::u16string& name) {
  if (!IsServiceRegistered(name)) return std::nullopt;
  std::ifstream file(ServiceFolder(name) + "/config");
  if (!file) return std::nullopt;
  ServiceConfig config;
  std::string line;
  while (std::getline(file, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "type") config.serviceType = static_cast<DWORD>(std::stoul(value));
    else if (key == "start") config.startType = static_cast<DWORD>(std::stoul(value));
    else if (key == "error") config.errorControl = static_cast<DWORD>(std::stoul(value));
    else if (key == "binary") config.binaryPath = Unescape(value);
    else if (key == "dependencies") config.dependencies = Unescape(value);
    else if (key == "display") config.displayName = Unescape(value);
    else if (key == "description") config.description = Unescape(value);
  }
  return config;
}

bool WriteServiceConfig(const std::u16string& name, const ServiceConfig& config) {
  if (!IsServiceRegistered(name)) return false;
  std::ostringstream text;
  text << "type=" << config.serviceType << "\nstart=" << config.startType << "\nerror=" << config.errorControl
       << "\nbinary=" << Escape(config.binaryPath) << "\ndependencies=" << Escape(config.dependencies)
       << "\ndisplay=" << Escape(config.displayName) << "\ndescription=" << Escape(config.description) << "\n";
  MachineFileLock lock(ServiceFolder(name) + "/.config.lock");
  return WriteWhole(ServiceFolder(name) + "/config", text.str());
}

std::optional<ReportedServiceStatus> ReadReportedStatus(const std::u16string& name) {
  std::ifstream file(ServiceFolder(name) + "/status");
  ReportedServiceStatus status;
  if (!(file >> status.state >> status.controls >> status.exitCode >> status.waitHint >> status.pid)) return std::nullopt;
  return status;
}

bool WriteReportedStatus(const std::u16string& name, const ReportedServiceStatus& status, bool appendHistory) {
  if (!IsServiceRegistered(name)) return false;
  std::ostringstream line;
  line << status.state << " " << status.controls << " " << status.exitCode << " " << status.waitHint << " "
       << status.pid << "\n";
  const std::string folder = ServiceFolder(name);
  MachineFileLock lock(folder + "/.status.lock");
  if (appendHistory) {
    std::ofstream history(folder + "/status-history", std::ios::app);
    history << status.state << " " << status.controls << " " << status.exitCode << " " << status.waitHint << "\n";
  }
  return WriteWhole(folder + "/status", line.str());
}

bool IsMarkedForDelete(const std::u16string& name) {
  struct stat status {};
  return IsServiceRegistered(name) && stat((ServiceFolder(name) + "/delete-pending").c_str(), &status) == 0;
}

bool MarkForDelete(const std::u16string& name) {
  if (!IsServiceRegistered(name)) return false;
  std::ofstream file(ServiceFolder(name) + "/delete-pending");
  return static_cast<bool>(file);
}

int HoldService(const std::u16string& name) {
  const int descriptor = open((ServiceFolder(name) + "/.holders").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  if (flock(descriptor, LOCK_SH) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

namespace {

// A service that reported SERVICE_STOPPED is stopped, and the last handle's close deletes it; its
// process may still be on its way out of the dispatcher, which clears its marks in the folder
// first, so the folder goes once that process has left (bounded, for one that lingers).
constexpr auto kStoppedProcessExitWait = std::chrono::seconds(5);
constexpr auto kStoppedProcessPoll = std::chrono::milliseconds(10);

bool ReportedStoppedBy(const std::u16string& name, DWORD pid) {
  const std::optional<ReportedServiceStatus> status = ReadReportedStatus(name);
  return status && status->pid == pid && status->state == SERVICE_STOPPED;
}

// True once no service process runs; waits for one that reported itself stopped to leave.
bool WaitUntilNoServiceProcess(const std::u16string& name) {
  const std::optional<DWORD> pid = RunningServiceProcess(name);
  if (!pid) return true;
  // The service process itself removes the entry at the end of its dispatcher.
  if (*pid == static_cast<DWORD>(getpid()) || !ReportedStoppedBy(name, *pid)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kStoppedProcessExitWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStoppedProcessPoll);
    if (!RunningServiceProcess(name)) return true;
  }
  return false;
}

}  // namespace

void RemoveIfDeletable(const std::u16string& name) {
  if (!IsMarkedForDelete(name) || !WaitUntilNoServiceProcess(name)) return;
  // One remover at a time: the service's own process and the closer of the last handle may both
  // get here, and the one that finds the other's lock waits for that removal to end, so that no
  // caller returns while the service is still there.
  const MachineFileLock removing(MachineFolder("services") + "/.removal.lock");
  if (!IsMarkedForDelete(name)) return;
  const std::string folder = ServiceFolder(name);
  const int descriptor = open((folder + "/.holders").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return;
  // Nobody else holds a handle when the exclusive lock is free.
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  close(descriptor);
}

}  // namespace brindle::platform
