#include "launcher/console_launcher.h"

#include "platform/windows.h"

namespace brindle {
namespace {

// Static, as the program has no heap of its own to speak of.
WCHAR gLaunchCommand[kLaunchCommandCapacity];
std::size_t gLaunchCommandLength = 0;

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// The module path's folder with its final separator; empty when the path has none.
void CutAfterLastSeparator(WCHAR* path, DWORD length) {
  DWORD end = length;
  while (end > 0 && path[end - 1] != u'\\' && path[end - 1] != u'/') --end;
  path[end] = 0;
}

}  // namespace

const WCHAR* SkipProgramName(const WCHAR* commandLine) {
  const WCHAR* p = commandLine;
  while (IsBlank(*p)) ++p;
  if (*p == u'"') {
    ++p;
    while (*p != 0 && *p != u'"') ++p;
    if (*p == u'"') ++p;
  } else {
    while (*p != 0 && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

bool AppendToLaunchCommand(const WCHAR* text) {
  while (*text != 0 && gLaunchCommandLength < kLaunchCommandMaxLength) gLaunchCommand[gLaunchCommandLength++] = *text++;
  gLaunchCommand[gLaunchCommandLength] = 0;
  return *text == 0;
}

const WCHAR* LaunchCommand() { return gLaunchCommand; }
std::size_t LaunchCommandLength() { return gLaunchCommandLength; }

void ClearLaunchCommand() {
  gLaunchCommandLength = 0;
  gLaunchCommand[0] = 0;
}

}  // namespace brindle

using namespace brindle;

void LauncherMain() {
  WCHAR modulePath[kModulePathCapacity];
  const DWORD length = GetModuleFileNameW(nullptr, modulePath, kModulePathCapacity);
  // A path that fills the buffer was cut: the folder it names is not ours.
  if (length == 0 || length >= kModulePathCapacity) ExitProcess(1);
  CutAfterLastSeparator(modulePath, length);

  const WCHAR* rest = SkipProgramName(GetCommandLineW());
  const bool withArguments = *rest != 0;
  bool whole = AppendToLaunchCommand(u"\"") && AppendToLaunchCommand(modulePath) &&
               AppendToLaunchCommand(u"Brindle.exe") && AppendToLaunchCommand(u"\"");
  if (withArguments) whole = whole && AppendToLaunchCommand(u" ") && AppendToLaunchCommand(rest);
  if (!whole) ExitProcess(1);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (withArguments) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  // Without arguments the desktop program runs on alone, away from this console.
  const DWORD flags = withArguments ? 0 : DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessW(nullptr, gLaunchCommand, nullptr, nullptr, withArguments ? TRUE : FALSE, flags, nullptr,
                      nullptr, &startup, &process)) {
    ExitProcess(1);
  }
  if (!withArguments) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(0);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ExitProcess(exitCode);
}
