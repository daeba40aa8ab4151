#include "platform/kernel32/pending_file_renames.h"

#include "platform/advapi32/winreg.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_durability.h"
#include "platform/kernel32/fileapi.h"

namespace brindle::platform {

namespace {

constexpr char16_t kNtPrefix[] = u"\\??\\";

std::u16string FullPath(LPCWSTR path) {
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::u16string full(needed, u'\0');
  const DWORD written = GetFullPathNameW(path, needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return {};
  full.resize(written);
  return full;
}

}  // namespace

std::vector<std::u16string> ReadPendingFileRenames() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingFileRenameValue, RRF_RT_REG_MULTI_SZ, nullptr,
                   nullptr, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::u16string data(size / sizeof(char16_t), u'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingFileRenameValue, RRF_RT_REG_MULTI_SZ, nullptr,
                   data.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  data.resize(size / sizeof(char16_t));
  // The list ends with an empty string after the last terminator; a deletion's empty target is
  // an entry of its own, so only that final one is dropped.
  if (data.size() >= 2 && data[data.size() - 1] == u'\0' && data[data.size() - 2] == u'\0') data.pop_back();
  std::vector<std::u16string> entries;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find(u'\0', start);
    if (end == std::u16string::npos) end = data.size();
    entries.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

DWORD WritePendingFileRenames(const std::vector<std::u16string>& entries) {
  if (entries.empty()) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingFileRenameValue);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
  }
  std::u16string data;
  for (const std::u16string& entry : entries) {
    data += entry;
    data.push_back(u'\0');
  }
  data.push_back(u'\0');
  return static_cast<DWORD>(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingFileRenameValue,
                                            REG_MULTI_SZ, data.data(),
                                            static_cast<DWORD>(data.size() * sizeof(char16_t))));
}

BOOL ScheduleMoveAtRestart(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  // Windows refuses to copy at restart: the move must stay on one volume.
  if (existing == nullptr || (flags & MOVEFILE_COPY_ALLOWED) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string source = FullPath(existing);
  const std::u16string destination = target == nullptr ? std::u16string() : FullPath(target);
  if (source.empty() || (target != nullptr && destination.empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> entries = ReadPendingFileRenames();
  entries.push_back(kNtPrefix + source);
  if (target == nullptr) {
    entries.emplace_back();
  } else {
    entries.push_back(((flags & MOVEFILE_REPLACE_EXISTING) != 0 ? u"!" : u"") + std::u16string(kNtPrefix) + destination);
  }
  const DWORD error = WritePendingFileRenames(entries);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace brindle::platform
