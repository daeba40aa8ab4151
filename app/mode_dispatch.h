// Which role a process of the one executable plays, decided from its command line in three
// stages: the first argument (setup, panel, apply-update, install-vdd), then a command word of
// the command-line interface, then the whole tail compared exactly (the service switches and
// "--host"); anything else is tray mode, quiet for the tail "--tray".
#pragma once

#include <string>
#include <vector>

namespace brindle {

enum class ProcessMode {
  kSetup,
  kPanel,
  kApplyUpdate,
  kInstallVdd,
  kCli,
  kService,
  kInstallService,
  kUninstallService,
  kStartService,
  kRequestStartService,
  kHost,
  kTray,
  kTrayQuiet,
};

struct ModeChoice {
  ProcessMode mode;
  // argv[1] to argv[argc-1] for apply-update and install-vdd, starting with the switch itself.
  std::vector<std::u16string> switchArguments;
  // The UTF-8 argument vector for the command-line interface.
  std::vector<std::string> cliArguments;
};

// `commandLine` is the whole line (GetCommandLineW), `tail` the text after the program name.
ModeChoice ChooseProcessMode(const std::u16string& commandLine, const std::u16string& tail);

}  // namespace brindle
