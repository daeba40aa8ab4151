/*
 * Reads setup's command line into SetupOptions and quotes arguments for the command lines setup
 * builds. The reader goes through the list once, left to right, and a switch with a value also
 * consumes the argument after it, so that a value that looks like a switch is not read as one.
 * Order matters: --from-bootstrap affects only the switches that come after it.
 */
#include "setup/setup_switches.h"

#include <array>

#include "foundation/path_normalization.h"
#include "foundation/text.h"
#include "foundation/ui_strings.h"
#include "platform/kernel32/wcstoul.h"
#include "platform/windows.h"

namespace brindle {

namespace {

bool IsSilentSwitch(std::u16string_view argument) {
  static constexpr std::array<std::u16string_view, 6> kSilent = {u"/VERYSILENT", u"/SILENT", u"/S",
                                                                 u"/quiet",      u"/q",      u"--silent"};
  for (std::u16string_view silent : kSilent) {
    if (EqualsIgnoringCase(argument, silent)) return true;
  }
  return false;
}

}  // namespace

void ReadSetupSwitches(const std::vector<std::u16string>& arguments, SetupOptions& options) {
  bool setupExeSeen = false;
  bool payloadDirSeen = false;
  const std::size_t count = arguments.size();
  for (std::size_t i = 1; i < count; ++i) {
    const std::u16string& argument = arguments[i];
    const bool hasValue = i + 1 < count;
    // Accepted only in the first two places after the program: i is 2 in `Brindle.exe --setup
    // --from-bootstrap`. Further back it is passed over.
    if (argument == u"--from-bootstrap" && (i == 1 || i == 2)) {
      options.fromBootstrap = true;
    } else if (argument == u"--setup-exe" && hasValue) {
      // The first occurrence wins; a repeat is still consumed together with its value.
      if (!setupExeSeen) options.setupExe = arguments[i + 1];
      setupExeSeen = true;
      ++i;
    } else if (argument == u"--payload-dir" && hasValue) {
      if (!payloadDirSeen) options.payloadDir = arguments[i + 1];
      payloadDirSeen = true;
      ++i;
    } else if (argument == u"--parent-pid" && hasValue) {
      // A bootstrap start's parent is the bootstrap itself, which setup must be free to replace.
      if (!options.fromBootstrap) options.parentPid = wcstoul(arguments[i + 1].c_str(), nullptr, 10);
      ++i;
    } else if (argument == u"--uninstall") {
      options.uninstall = true;
    } else if (IsSilentSwitch(argument)) {
      options.silent = true;
    } else if (argument == u"--open-panel") {
      options.openPanel = true;
    } else if (argument == u"--remote-unlock") {
      options.remoteUnlock = true;
    } else if (argument == u"--no-remote-unlock") {
      options.remoteUnlock = false;
    } else if (argument == u"--lang" && hasValue) {
      options.uiLanguage = ResolveLanguage(WideToUtf8(arguments[i + 1]));
      ++i;
    } else if (argument == u"--run-uninstall" && !options.fromBootstrap) {
      options.runUninstall = true;
    } else if (argument == u"--run-install" && !options.fromBootstrap) {
      options.runInstall = true;
      // Up to three values follow by position, and a missing one keeps its default. `--run-install
      // C:\B 0 1` means folder C:\B, no remote unlock, and a desktop shortcut.
      if (i + 1 < count) options.runInstallDir = arguments[++i];
      if (i + 1 < count) options.runInstallRemoteUnlock = arguments[++i] == u"1";
      if (i + 1 < count) options.runInstallDesktopShortcut = arguments[++i] == u"1";
    }
  }
  if (options.runInstall && options.runInstallDir.empty()) options.runInstallDir = options.installDir;
}

std::u16string QuoteCommandLineArg(std::u16string_view argument) {
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  // Backslashes are only counted until the next character shows whether they stand before a quote.
  // For `a\"b` one is pending at the quote, so 1 * 2 + 1 = 3 are written and the result is
  // `"a\\\"b"`.
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Undoubled, a trailing backslash would escape the closing quote: `C:\B\` has to end as
  // `C:\B\\"`.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace brindle
