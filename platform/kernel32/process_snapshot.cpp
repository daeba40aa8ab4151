#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/linux_processes.h"
#include "platform/kernel32/tlhelp32.h"

namespace brindle::platform {
namespace {

struct SnapshotEntry {
  DWORD pid;
  DWORD parent;
  DWORD threads;
  std::u16string exeFile;
};

class ProcessSnapshot final : public KernelObject {
 public:
  explicit ProcessSnapshot(std::vector<SnapshotEntry> entries)
      : KernelObject(ObjectType::kSnapshot), entries_(std::move(entries)) {}

  // The entry at the start (first) or after the last one given; null after the end.
  const SnapshotEntry* Next(bool first) {
    std::lock_guard guard(lock_);
    if (first) next_ = 0;
    if (next_ >= entries_.size()) return nullptr;
    return &entries_[next_++];
  }

 private:
  const std::vector<SnapshotEntry> entries_;
  std::mutex lock_;
  std::size_t next_ = 0;
};

std::u16string ExeFileName(pid_t pid, const std::string& kernelName) {
  const std::optional<std::string> program = ReadProcessExecutable(pid);
  std::string name = kernelName;
  if (program && !program->empty()) {
    const std::size_t slash = program->rfind('/');
    name = slash == std::string::npos ? *program : program->substr(slash + 1);
  }
  std::u16string wide = Utf8ToUtf16(name);
  if (wide.size() >= MAX_PATH) wide.resize(MAX_PATH - 1);
  return wide;
}

std::vector<SnapshotEntry> TakeSnapshot() {
  std::vector<SnapshotEntry> entries;
  for (pid_t pid : ListProcessIds()) {
    const std::optional<ProcessStatus> status = ReadProcessStatus(pid);
    if (!status) continue;  // Ended while the list was read.
    entries.push_back({static_cast<DWORD>(pid), static_cast<DWORD>(status->parent), status->threads,
                       ExeFileName(pid, status->command)});
  }
  return entries;
}

BOOL FillEntry(HANDLE snapshotHandle, LPPROCESSENTRY32W entry, bool first) {
  auto snapshot = LookupHandleAs<ProcessSnapshot>(snapshotHandle, ObjectType::kSnapshot);
  if (!snapshot) return FALSE;
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  const SnapshotEntry* next = snapshot->Next(first);
  if (next == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  std::memset(entry, 0, sizeof(PROCESSENTRY32W));
  entry->dwSize = sizeof(PROCESSENTRY32W);
  entry->th32ProcessID = next->pid;
  entry->cntThreads = next->threads;
  entry->th32ParentProcessID = next->parent;
  next->exeFile.copy(entry->szExeFile, next->exeFile.size());
  return TRUE;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (dwFlags != TH32CS_SNAPPROCESS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<ProcessSnapshot>(TakeSnapshot()));
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return FillEntry(hSnapshot, lppe, true); }

BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return FillEntry(hSnapshot, lppe, false); }
