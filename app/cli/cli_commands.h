// The commands of `brindle <command>`: each returns the exit code (0 success, 1 error) and
// prints plain UTF-8 lines, errors through PrintCliError.
#pragma once

#include <string>
#include <vector>

namespace brindle {

// argv[0] is the program, argv[1] the command word.
int CliStart(const std::vector<std::string>& args);
int CliStop(const std::vector<std::string>& args);
int CliUrl(const std::vector<std::string>& args);
int CliUpdate(const std::vector<std::string>& args);
int CliDirect(const std::vector<std::string>& args);
int CliDisplay(const std::vector<std::string>& args);
int CliWake(const std::vector<std::string>& args);
int CliStatus();

// The tray as a detached process ("--tray"), retried without breaking away from a job that
// forbids it. True when a process started.
bool LaunchTrayDetached();
// Starts the tray unless its window or its session mutex exists.
void EnsureTrayRunning();
// Stops the running service, through an elevated "sc.exe" when this process may not. False
// when it was not running (wasRunning false) or could not be stopped (error set).
bool StopServiceForCli(bool* wasRunning, std::string* error);
// The console of the terminal that started this GUI program, for the streams not redirected.
void AttachParentConsole();

}  // namespace brindle
