/*
 * Starts programs and URLs for both ShellExecute entry points and reports the system directory.
 * Both entry points go through Execute, which records the request, checks verb and target, asks
 * the policy file about "runas", and then calls CreateProcessW. Errors travel through the thread's
 * last error, which ShellExecuteW translates into its small return codes. ShellExecuteExW leaves
 * that error in place for its caller.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/advapi32/process_token.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/kernel32/handleapi.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/kernel32/system_programs.h"
#include "platform/shell32/shellapi_execute.h"
#include "platform/user32/ui_records.h"

extern char** environ;

namespace brindle::platform {
namespace {

// kApprovedWithoutHandle still starts the program, but the caller receives a null process handle.
enum class Approval { kApproved, kApprovedWithoutHandle, kRefused };

// Only the first word of the file counts, and it is read anew for each request. A missing file or
// an unknown word means refusal.
Approval RunasApproval() {
  std::ifstream file(MachineFolder("shell32") + "/runas-policy");
  std::string policy;
  file >> policy;
  if (policy == "approve") return Approval::kApproved;
  if (policy == "approve-without-handle") return Approval::kApprovedWithoutHandle;
  return Approval::kRefused;
}

// Constructing a string from a null pointer is undefined, so optional arguments pass through here.
std::u16string Text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// This process's environment, marked elevated for an approved "runas".
std::u16string ChildEnvironment(bool elevated) {
  const std::string mark = std::string(kElevatedVariable) + "=";
  std::u16string block;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // An inherited mark is dropped so that the block holds exactly one, set to 1 below. Without
    // elevation an inherited mark is passed on unchanged.
    if (elevated && text.rfind(mark, 0) == 0) continue;
    block += Utf8ToUtf16(text) + u'\0';
  }
  if (elevated) block += Utf8ToUtf16(mark + "1") + u'\0';
  // Each entry ends with a null, and this extra one ends the whole block, as CreateProcessW
  // expects.
  block += u'\0';
  return block;
}

// "https://...", "mailto:...": a scheme of letters, digits, "+", "-" or "." before a colon, and
// more than one letter of it, so that a drive path ("C:\\...") is not taken for one.
bool IsUrl(const std::u16string& file) {
  const std::size_t colon = file.find(u':');
  // "C:\x" has its colon at 1 and is refused; "mailto:x" has it at 6 and goes on to the character
  // check.
  if (colon == std::u16string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char16_t c = file[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) return false;
  }
  return true;
}

// The desktop's opener of URLs, xdg-open, from PATH; empty when there is none.
std::u16string UrlOpener() {
  const char* path = std::getenv("PATH");
  std::string folders = path == nullptr ? "" : path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    // The last entry has no colon after it, so the npos is clamped to the length. For
    // "/usr/bin:/bin" the ends are 8 and 13, then start becomes 14 and the loop stops. Empty
    // entries are skipped by the end > start test.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/xdg-open";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return WindowsPathFromLinux(candidate);
    start = end + 1;
  }
  return {};
}

// Starts the program; the process handle (or null when not wanted), or false with the error.
bool Execute(const SHELLEXECUTEINFOW& info, bool wantHandle, HANDLE& process) {
  process = nullptr;
  const std::u16string verb = Text(info.lpVerb);
  const std::u16string file = Text(info.lpFile);
  // Recorded before any check, so refused and failed requests leave a record too.
  AppendUiRecord("ShellExecute", {Utf16ToUtf8(verb), Utf16ToUtf8(file), Utf16ToUtf8(Text(info.lpParameters)),
                                  Utf16ToUtf8(Text(info.lpDirectory)), std::to_string(info.nShow)});
  const bool runas = verb == u"runas";
  // The comparison is case-sensitive, and an empty verb counts as "open".
  if (!verb.empty() && verb != u"open" && !runas) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return false;
  }
  std::u16string program = file;
  // The quotes keep a path with spaces together as the first argument.
  std::u16string commandLine = u"\"" + file + u"\"";
  if (!runas && IsUrl(file)) {
    // A URL's default verb: the desktop's opener with the URL, as Explorer hands it to the
    // registered browser.
    program = UrlOpener();
    if (program.empty()) {
      SetLastError(ERROR_NO_ASSOCIATION);
      return false;
    }
    commandLine = u"\"xdg-open\" \"" + file + u"\"";
  }
  // This comes before the approval step, so a missing "runas" program reports file not found
  // whatever the policy says. Directories are refused the same way.
  const DWORD attributes = program.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  Approval approval = Approval::kApproved;
  if (runas) {
    approval = RunasApproval();
    if (approval == Approval::kRefused) {
      SetLastError(ERROR_CANCELLED);
      return false;
    }
  }
  // Parameters are appended as given; quoting them is up to the caller.
  if (!Text(info.lpParameters).empty()) commandLine += u" " + Text(info.lpParameters);
  std::u16string environment = ChildEnvironment(runas);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // An elevated program is started by the system, not by the caller: it never shares the
  // caller's console or standard streams.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (runas ? DETACHED_PROCESS : 0);
  // CreateProcessW may write to the command line, hence the mutable buffer. On failure its own
  // last error is left for the caller.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                      environment.data(), info.lpDirectory, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  // Ownership of the process handle passes to the caller only here; otherwise it is closed, which
  // does not stop the program.
  if (wantHandle && approval == Approval::kApproved) {
    process = started.hProcess;
  } else {
    CloseHandle(started.hProcess);
  }
  return true;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.lpVerb = lpOperation;
  info.lpFile = lpFile;
  info.lpParameters = lpParameters;
  info.lpDirectory = lpDirectory;
  info.nShow = nShowCmd;
  HANDLE process = nullptr;
  // Callers read any value above 32 as success; 42 has no further meaning.
  if (Execute(info, false, process)) return reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
  const DWORD error = GetLastError();
  // A failure must not exceed 32. Error 5 is returned as it is, while 740 would look like success
  // and becomes ERROR_FILE_NOT_FOUND, which is 2.
  const UINT_PTR code = error == ERROR_CANCELLED ? SE_ERR_ACCESSDENIED
                        : error == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC
                                                        : (error < 32 ? error : ERROR_FILE_NOT_FOUND);
  return reinterpret_cast<HINSTANCE>(code);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE process = nullptr;
  const bool wantHandle = (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  if (!Execute(*pExecInfo, wantHandle, process)) {
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(SE_ERR_ACCESSDENIED));
    return FALSE;
  }
  pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
  // Null when the handle was not requested or was withheld by the policy, so a TRUE result does
  // not promise a handle.
  pExecInfo->hProcess = process;
  return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  static const std::u16string kSystem = u"C:\\Windows\\System32";
  EnsureSystemPrograms();
  // The path has 19 characters. A buffer of 19 or fewer gets 20 back, the size needed with the
  // terminator; a large enough one gets 19, the length without it.
  if (lpBuffer == nullptr || uSize <= kSystem.size()) return static_cast<UINT>(kSystem.size() + 1);
  kSystem.copy(lpBuffer, kSystem.size());
  lpBuffer[kSystem.size()] = u'\0';
  return static_cast<UINT>(kSystem.size());
}
