/*
 * Runs one command: it connects the output streams to the terminal, sets the console to UTF-8 and
 * hands the arguments to the function for the command word, whose result becomes the exit code.
 * The console must be attached before anything is printed, or the text would not reach the
 * terminal.
 */
#include <cstdio>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_output.h"
#include "app/mode_entries.h"
#include "platform/windows.h"

namespace brindle {
namespace {

bool IsRedirected(DWORD stdHandle) {
  HANDLE handle = GetStdHandle(stdHandle);
  // A GUI program started without redirection may have no standard handles at all.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void AttachParentConsole() {
  const bool outputRedirected = IsRedirected(STD_OUTPUT_HANDLE);
  const bool errorRedirected = IsRedirected(STD_ERROR_HANDLE);
  if (outputRedirected && errorRedirected) return;
  // Fails when the parent has no console, for example when started from Explorer; the streams then
  // stay as they are.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* reopened = nullptr;
  // Only a stream that was not redirected is reopened, so `brindle url > file` still writes to the
  // file while errors show in the terminal.
  if (!outputRedirected) freopen_s(&reopened, "CONOUT$", "w", stdout);
  if (!errorRedirected) freopen_s(&reopened, "CONOUT$", "w", stderr);
}

int RunCli(const std::vector<std::string>& args) {
  AttachParentConsole();
  SetConsoleOutputCP(CP_UTF8);
  // The caller must pass at least two arguments; the size is not checked here.
  const std::string& command = args[1];
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage();
    return 0;
  }
  if (command == "start") return CliStart(args);
  if (command == "stop") return CliStop(args);
  if (command == "url") return CliUrl(args);
  if (command == "status") return CliStatus();
  if (command == "update") return CliUpdate(args);
  if (command == "direct") return CliDirect(args);
  if (command == "display") return CliDisplay(args);
  if (command == "wake") return CliWake(args);
  // An unknown command prints the same text as help but returns 1.
  PrintUsage();
  return 1;
}

}  // namespace brindle
