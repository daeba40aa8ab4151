#include "foundation/settings_file.h"

#include <algorithm>

#include "foundation/text.h"
#include "foundation/scoped_handle.h"
#include "platform/advapi32/aclapi.h"
#include "platform/advapi32/sddl.h"
#include "platform/kernel32/file_durability.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr DWORD kMaxChunkBytes = 0x100000;  // Reads and writes go in pieces of 1 MiB at most.
// The passcode inside must stay with the host's account: SYSTEM, Administrators and the file's
// owner may read and write it, nobody else, and nothing is inherited from the folder above.
constexpr char16_t kSettingsFileSddl[] = u"D:P(A;;0x12019f;;;SY)(A;;0x12019f;;;BA)(A;;0x12019f;;;OW)";

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Creates the temporary file new. A leftover of a crashed writer with the same process and
// thread ids (or anything else planted under that name) is removed once, never opened.
ScopedHandle CreateTemporaryFile(const std::u16string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ScopedHandle file(ValidHandleOrNull(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file || GetLastError() != ERROR_FILE_EXISTS || !DeleteFileW(path.c_str())) return file;
  }
  return ScopedHandle();
}

bool WriteAll(HANDLE file, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, kMaxChunkBytes));
    DWORD written = 0;
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

bool ApplyProtectedDacl(std::u16string_view path, const char16_t* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) return false;
  const ScopedLocalMemory descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present) return false;
  std::u16string name(path);
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                               nullptr) == ERROR_SUCCESS;
}

SettingsFileText ReadSettingsFile(std::u16string_view path) {
  SettingsFileText result;
  const std::u16string name(path);
  const ScopedHandle file(ValidHandleOrNull(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) {
    result.state = IsMissingError(GetLastError()) ? SettingsFileState::kMissing : SettingsFileState::kUnusable;
    return result;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > kMaxSettingsFileBytes) {
    result.state = SettingsFileState::kUnusable;
    return result;
  }
  if (size.QuadPart == 0) {
    result.state = SettingsFileState::kEmpty;
    return result;
  }
  const std::size_t total = static_cast<std::size_t>(size.QuadPart);
  result.text.resize(total);
  std::size_t done = 0;
  while (done < total) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(total - done, kMaxChunkBytes));
    DWORD got = 0;
    if (!ReadFile(file.get(), result.text.data() + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  result.text.resize(done);
  result.state = done == total ? SettingsFileState::kRead : SettingsFileState::kUnusable;
  return result;
}

bool ReplaceSettingsFile(std::u16string_view path, std::string_view text, std::string* error) {
  auto fail = [&](const char* message) {
    if (error) *error = message;
    return false;
  };
  const std::u16string target(path);
  const std::u16string temporary = target + u"." + Utf8ToWide(std::to_string(GetCurrentProcessId())) + u"." +
                                   Utf8ToWide(std::to_string(GetCurrentThreadId())) + u".tmp";
  ScopedHandle file = CreateTemporaryFile(temporary);
  if (!file) return fail("Could not write settings file");
  // Before the first byte of the passcode goes in.
  if (!ApplyProtectedDacl(temporary, kSettingsFileSddl) || !WriteAll(file.get(), text) || !FlushFileBuffers(file.get())) {
    file.reset();
    DeleteFileW(temporary.c_str());
    return fail("Could not flush settings file");
  }
  file.reset();
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return fail("Could not replace settings file");
  }
  return true;
}

}  // namespace brindle
