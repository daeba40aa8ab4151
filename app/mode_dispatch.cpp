#include "app/mode_dispatch.h"

#include <array>
#include <utility>

#include "app/cli_arguments.h"
#include "platform/windows.h"

namespace brindle {

namespace {

// Stage 1: argv[1], compared exactly and with case.
bool ChooseByFirstArgument(const std::u16string& commandLine, ModeChoice& choice) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
  if (argv == nullptr) return false;
  static const std::array<std::pair<std::u16string_view, ProcessMode>, 4> kFirstArgumentModes = {{
      {u"--setup", ProcessMode::kSetup},
      {u"--panel", ProcessMode::kPanel},
      {u"--apply-update", ProcessMode::kApplyUpdate},
      {u"--install-vdd", ProcessMode::kInstallVdd},
  }};
  bool found = false;
  if (argc >= 2) {
    for (const auto& [word, mode] : kFirstArgumentModes) {
      if (argv[1] != word) continue;
      choice.mode = mode;
      if (mode == ProcessMode::kApplyUpdate || mode == ProcessMode::kInstallVdd) {
        choice.switchArguments.assign(argv + 1, argv + argc);
      }
      found = true;
      break;
    }
  }
  // The vector is freed before any mode entry runs.
  LocalFree(argv);
  return found;
}

}  // namespace

ModeChoice ChooseProcessMode(const std::u16string& commandLine, const std::u16string& tail) {
  ModeChoice choice{ProcessMode::kTray, {}, {}};
  if (ChooseByFirstArgument(commandLine, choice)) return choice;

  // Stage 2: a command word of the command-line interface.
  std::vector<std::string> args = SplitCommandLineUtf8(commandLine);
  if (IsCliCommand(args)) {
    choice.mode = ProcessMode::kCli;
    choice.cliArguments = std::move(args);
    return choice;
  }

  // Stage 3: the whole tail, exactly; anything more (a further argument, a blank) is tray mode.
  static const std::array<std::pair<std::u16string_view, ProcessMode>, 6> kTailModes = {{
      {u"--service", ProcessMode::kService},
      {u"--install-service", ProcessMode::kInstallService},
      {u"--uninstall-service", ProcessMode::kUninstallService},
      {u"--start-service", ProcessMode::kStartService},
      {u"--request-start-service", ProcessMode::kRequestStartService},
      {u"--host", ProcessMode::kHost},
  }};
  for (const auto& [word, mode] : kTailModes) {
    if (tail == word) {
      choice.mode = mode;
      return choice;
    }
  }
  choice.mode = tail == u"--tray" ? ProcessMode::kTrayQuiet : ProcessMode::kTray;
  return choice;
}

}  // namespace brindle
