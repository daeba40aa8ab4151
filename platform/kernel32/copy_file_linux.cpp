#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/machine_file_lock.h"
#include "platform/base/machine_model.h"
#include "platform/base/text_case.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/winbase_copy_file.h"

namespace brindle::platform {
namespace {

std::string InUseListPath() { return MachineFolder("kernel32") + "/files-in-use"; }

std::vector<std::string> ReadInUseList() {
  std::vector<std::string> lines;
  std::ifstream in(InUseListPath());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool MarkedInUse(LPCWSTR windowsPath) {
  for (const std::string& line : ReadInUseList()) {
    if (EqualsIgnoringCase(Utf8ToUtf16(line), windowsPath)) return true;
  }
  return false;
}

// A file some process runs: its /proc/<pid>/exe is the same inode. Windows keeps a running
// image open without write sharing.
bool IsRunningProgram(const struct stat& target) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool running = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    struct stat image {};
    const std::string exe = std::string("/proc/") + entry->d_name + "/exe";
    if (stat(exe.c_str(), &image) == 0 && image.st_dev == target.st_dev && image.st_ino == target.st_ino) {
      running = true;
      break;
    }
  }
  closedir(proc);
  return running;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies the open source into a new file beside `destination` and renames it over.
DWORD CopyThroughTemporary(int source, const struct stat& sourceStatus, const std::string& destination) {
  const std::string temporary = destination + ".copy-" + std::to_string(getpid());
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, sourceStatus.st_mode & 07777);
  if (out < 0) return ErrorFromFileErrno(errno, destination);
  off_t offset = 0;
  DWORD error = ERROR_SUCCESS;
  while (offset < sourceStatus.st_size) {
    const ssize_t sent = sendfile(out, source, &offset, static_cast<std::size_t>(sourceStatus.st_size - offset));
    if (sent <= 0) {
      error = sent < 0 ? ErrorFromFileErrno(errno, destination) : ERROR_HANDLE_EOF;
      break;
    }
  }
  if (error == ERROR_SUCCESS && (fchmod(out, sourceStatus.st_mode & 07777) != 0 || fsync(out) != 0)) {
    error = ErrorFromFileErrno(errno, destination);
  }
  close(out);
  if (error == ERROR_SUCCESS && rename(temporary.c_str(), destination.c_str()) != 0) {
    error = ErrorFromFileErrno(errno, destination);
  }
  if (error != ERROR_SUCCESS) unlink(temporary.c_str());
  return error;
}

}  // namespace

void MarkFileInUse(std::u16string_view windowsPath, bool inUse) {
  MachineFileLock lock(InUseListPath() + ".lock");
  std::vector<std::string> lines = ReadInUseList();
  std::erase_if(lines, [&](const std::string& line) { return EqualsIgnoringCase(Utf8ToUtf16(line), windowsPath); });
  if (inUse) lines.push_back(Utf16ToUtf8(windowsPath));
  std::ofstream out(InUseListPath(), std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
}

}  // namespace brindle::platform

using namespace brindle::platform;

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  const auto source = MapPathArgument(lpExistingFileName);
  if (!source) return FALSE;
  const auto destination = MapPathArgument(lpNewFileName);
  if (!destination) return FALSE;

  const int in = open(source->c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrorFromFileErrno(errno, *source));
  struct stat sourceStatus {};
  if (fstat(in, &sourceStatus) != 0 || S_ISDIR(sourceStatus.st_mode)) {
    close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  DWORD error = ERROR_SUCCESS;
  struct stat existing {};
  const bool exists = lstat(destination->c_str(), &existing) == 0;
  struct stat target {};
  const bool targetExists = stat(destination->c_str(), &target) == 0;
  if (exists && bFailIfExists) {
    error = ERROR_FILE_EXISTS;
  } else if (targetExists && S_ISDIR(target.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else if (exists && !S_ISLNK(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0) {
    error = ERROR_ACCESS_DENIED;  // FILE_ATTRIBUTE_READONLY
  } else if (exists && ((existing.st_dev == sourceStatus.st_dev && existing.st_ino == sourceStatus.st_ino) ||
                        (!S_ISLNK(existing.st_mode) && IsRunningProgram(existing)) || MarkedInUse(lpNewFileName))) {
    error = ERROR_SHARING_VIOLATION;
  } else if (MarkedInUse(lpExistingFileName)) {
    error = ERROR_SHARING_VIOLATION;
  } else {
    error = CopyThroughTemporary(in, sourceStatus, *destination);
  }
  close(in);
  if (error != ERROR_SUCCESS) return Fail(error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
