#include "foundation/process_utilities.h"

#include <string>

#include "foundation/scoped_handle.h"
#include "platform/windows.h"

namespace brindle {

bool IsProcessElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const ScopedHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &length)) return false;
  return elevation.TokenIsElevated != 0;
}

std::u16string ProcessUserSidText() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const ScopedHandle token(raw);
  alignas(8) BYTE buffer[256];
  DWORD length = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &length)) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
  const ScopedLocalMemory owned(text);
  return text;
}

void EnablePrivilege(std::u16string_view name) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  const ScopedHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const std::u16string terminated(name);
  if (!LookupPrivilegeValueW(nullptr, terminated.c_str(), &privileges.Privileges[0].Luid)) return;
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
}

bool RunProcessAndWait(std::u16string_view executable, std::u16string_view commandLine, std::uint32_t timeoutMs,
                       std::uint32_t* exitCode) {
  const std::u16string program(executable);
  std::u16string line(commandLine);  // CreateProcessW may write into the command line.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  const ScopedHandle process(info.hProcess), thread(info.hThread);
  const bool ended = WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  if (exitCode) *exitCode = code;
  return ended;
}

}  // namespace brindle
