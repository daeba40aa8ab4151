#include "app/mode_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel32/process_command_line.h"

namespace brindle {
namespace {

struct DispatchCase {
  const char16_t* commandLine;
  ProcessMode mode;
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(ModeDispatch, ChoosesTheModeFromTheRawCommandLine) {
  const DispatchCase cases[] = {
      {u"Brindle.exe", ProcessMode::kTray},
      {u"Brindle.exe --tray", ProcessMode::kTrayQuiet},
      {u"Brindle.exe --tray x", ProcessMode::kTray},
      {u"Brindle.exe --setup", ProcessMode::kSetup},
      {u"Brindle.exe --Setup", ProcessMode::kTray},  // Case matters: stage 3 finds nothing either.
      {u"Brindle.exe --setup --lang de", ProcessMode::kSetup},
      {u"Brindle.exe --panel --check-updates", ProcessMode::kPanel},
      {u"Brindle.exe --apply-update a b", ProcessMode::kApplyUpdate},
      {u"Brindle.exe --install-vdd", ProcessMode::kInstallVdd},
      {u"Brindle.exe status", ProcessMode::kCli},
      {u"Brindle.exe Status", ProcessMode::kTray},
      {u"Brindle.exe -h", ProcessMode::kCli},
      {u"Brindle.exe wake my-pc --broadcast 10.0.0.255", ProcessMode::kCli},
      {u"\"C:\\Program Files\\Brindle\\Brindle.exe\" direct on --port 7500", ProcessMode::kCli},
      {u"Brindle.exe --service", ProcessMode::kService},
      {u"Brindle.exe --service x", ProcessMode::kTray},
      {u"Brindle.exe --install-service", ProcessMode::kInstallService},
      {u"Brindle.exe --uninstall-service", ProcessMode::kUninstallService},
      {u"Brindle.exe --start-service", ProcessMode::kStartService},
      {u"Brindle.exe --request-start-service", ProcessMode::kRequestStartService},
      {u"Brindle.exe --host", ProcessMode::kHost},
      {u"Brindle.exe --host ", ProcessMode::kTray},
      {u"Brindle.exe \"--host\"", ProcessMode::kTray},  // The tail is compared as written.
      {u"\"Z:\\opt\\Brindle.exe\"   --host", ProcessMode::kHost},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(Narrow(c.commandLine));
    const std::u16string line = c.commandLine;
    EXPECT_EQ(ChooseProcessMode(line, brindle::platform::CommandLineTail(line)).mode, c.mode);
  }
}

TEST(ModeDispatch, HandsEachModeItsArguments) {
  const std::u16string update = u"Brindle.exe --apply-update --from \"Z:\\tmp\\a b\"";
  ModeChoice choice = ChooseProcessMode(update, brindle::platform::CommandLineTail(update));
  EXPECT_EQ(choice.switchArguments, (std::vector<std::u16string>{u"--apply-update", u"--from", u"Z:\\tmp\\a b"}));

  const std::u16string cli = u"Brindle.exe display add --width 1920";
  choice = ChooseProcessMode(cli, brindle::platform::CommandLineTail(cli));
  EXPECT_EQ(choice.cliArguments, (std::vector<std::string>{"Brindle.exe", "display", "add", "--width", "1920"}));
}

}  // namespace
}  // namespace brindle
