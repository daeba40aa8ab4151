/*
 * Chooses how to start a program from the rights of the calling process. An ordinary process
 * simply asks the shell, while LocalSystem and elevated processes first fetch another token and
 * create the new process with it. When no such token can be had, nothing is started.
 */
#include "setup/update/unelevated_start.h"

#include "foundation/process_utilities.h"
#include "foundation/scoped_handle.h"
#include "platform/windows.h"
#include "platform/wtsapi32/wtsapi32.h"

namespace brindle {
namespace {

bool IsLocalSystemProcess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  ScopedHandle owned(token);
  // The answer is a TOKEN_USER followed by the SID it points to, so the buffer must be larger than
  // the structure and aligned for its pointer. On 64-bit, 16 bytes and a SID of at most 68 make 84
  // of the 256.
  alignas(8) BYTE buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

// A token that is the console user's and not elevated; empty when there is none to take.
ScopedHandle UnelevatedToken() {
  if (IsLocalSystemProcess()) {
    HANDLE user = nullptr;
    // Fails when nobody is signed in at the console.
    if (!WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user)) return ScopedHandle();
    return ScopedHandle(user);
  }
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return ScopedHandle();
  ScopedHandle ownToken(own);
  TOKEN_LINKED_TOKEN linked{nullptr};
  DWORD size = 0;
  // An account that UAC gives no pair of tokens has no linked one, so the query fails and the
  // result is empty.
  if (!GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) return ScopedHandle();
  return ScopedHandle(linked.LinkedToken);
}

}  // namespace

bool StartProgramAsConsoleUser(const std::u16string& program, const std::u16string& parameters,
                               const std::u16string& folder) {
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  if (!IsLocalSystemProcess() && !IsProcessElevated()) {
    // ShellExecuteW returns a number above 32 on success and an error code otherwise, such as 2
    // for a file not found.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", program.c_str(), parameters.c_str(),
                                                   folder.c_str(), SW_SHOWNORMAL)) > 32;
  }
  ScopedHandle token = UnelevatedToken();
  if (!token) return false;  // Never fall back to starting it with our own token.
  std::u16string commandLine = u"\"" + program + u"\"";
  if (!parameters.empty()) commandLine += u" " + parameters;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The visible desktop of the interactive window station, named outright because a service
  // normally runs on another one.
  startup.lpDesktop = const_cast<LPWSTR>(u"winsta0\\default");
  PROCESS_INFORMATION started{};
  if (!CreateProcessAsUserW(token.get(), program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(), &startup, &started)) {
    return false;
  }
  // Nobody waits for the program; closing the handles does not end it.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace brindle
