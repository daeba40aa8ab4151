// The setup switches and the quoting of the arguments setup hands to its elevated copy.
#include "setup/setup_switches.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/text.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// Puts a program name in front, as a real command line has one, and presets an install folder so a
// test can tell a folder that was read from one that was left alone.
SetupOptions Read(std::vector<std::u16string> arguments) {
  arguments.insert(arguments.begin(), u"Brindle.exe");
  SetupOptions options;
  options.installDir = u"C:\\Program Files\\Brindle";
  ReadSetupSwitches(arguments, options);
  return options;
}

// The bootstrap switch counts first or directly after --setup. In early it does, and the parent
// pid 42 that follows stays 0 while --setup-exe is still read; in late it comes after another
// switch, is passed over, and 42 gets through.
TEST(SetupSwitchesTest, BootstrapStartIgnoresParentPidOnlyAtTheStart) {
  SetupOptions early = Read({u"--setup", u"--from-bootstrap", u"--setup-exe", u"C:\\s.exe", u"--parent-pid", u"42"});
  EXPECT_TRUE(early.fromBootstrap);
  EXPECT_EQ(early.parentPid, 0u);
  EXPECT_EQ(early.setupExe, u"C:\\s.exe");
  SetupOptions late = Read({u"--setup", u"--setup-exe", u"C:\\s.exe", u"--from-bootstrap", u"--parent-pid", u"42"});
  EXPECT_FALSE(late.fromBootstrap);
  EXPECT_EQ(late.parentPid, 42u);
  // After a bootstrap start the elevated-half switches are not recognised.
  SetupOptions guarded = Read({u"--from-bootstrap", u"--run-install", u"C:\\x", u"--run-uninstall"});
  EXPECT_FALSE(guarded.runInstall);
  EXPECT_FALSE(guarded.runUninstall);
}

TEST(SetupSwitchesTest, RunInstallTakesUpToThreeValues) {
  // Values after --run-install are taken by position: folder, remote unlock, desktop shortcut. A
  // missing one keeps its default: the preset folder, true, false. A flag is true for "1", so
  // "yes" in the last row reads as false.
  struct Case {
    std::vector<std::u16string> arguments;
    std::u16string folder;
    bool remoteUnlock, desktopShortcut;
  } cases[] = {
      {{u"--setup", u"--run-install"}, u"C:\\Program Files\\Brindle", true, false},
      {{u"--setup", u"--run-install", u"D:\\Apps\\Brindle"}, u"D:\\Apps\\Brindle", true, false},
      {{u"--setup", u"--run-install", u"D:\\Apps\\Brindle", u"0"}, u"D:\\Apps\\Brindle", false, false},
      {{u"--setup", u"--run-install", u"D:\\A", u"1", u"1"}, u"D:\\A", true, true},
      {{u"--run-install", u"D:\\A", u"yes", u"--silent", u"/S"}, u"D:\\A", false, false},  // Consumed whatever they are.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.folder));
    SetupOptions options = Read(c.arguments);
    EXPECT_TRUE(options.runInstall);
    EXPECT_EQ(options.runInstallDir, c.folder);
    EXPECT_EQ(options.runInstallRemoteUnlock, c.remoteUnlock);
    EXPECT_EQ(options.runInstallDesktopShortcut, c.desktopShortcut);
  }
  EXPECT_TRUE(Read({u"--run-install", u"D:\\A", u"yes", u"--silent", u"/S"}).silent);
}

TEST(SetupSwitchesTest, SwitchTable) {
  EXPECT_TRUE(Read({u"/verysilent"}).silent);
  EXPECT_TRUE(Read({u"/Q"}).silent);
  EXPECT_TRUE(Read({u"--Silent"}).silent);
  EXPECT_TRUE(Read({u"/quiet"}).silent);
  // The silent spellings tried above ignore letter case, but --uninstall has to match exactly.
  EXPECT_FALSE(Read({u"--Uninstall"}).uninstall);
  EXPECT_TRUE(Read({u"--uninstall"}).uninstall);
  // The later of two opposite switches wins, and without either the option stays unset rather than
  // false.
  EXPECT_EQ(Read({u"--remote-unlock", u"--no-remote-unlock"}).remoteUnlock, false);
  EXPECT_EQ(Read({u"--no-remote-unlock", u"--remote-unlock"}).remoteUnlock, true);
  EXPECT_EQ(Read({}).remoteUnlock, std::nullopt);
  // For switches with a value the first one wins, unlike the pair above.
  EXPECT_EQ(Read({u"--payload-dir", u"A", u"--payload-dir", u"B"}).payloadDir, u"A");
  EXPECT_EQ(Read({u"--setup-exe", u"A", u"--setup-exe", u"B", u"--uninstall"}).setupExe, u"A");
  EXPECT_TRUE(Read({u"--setup-exe", u"A", u"--setup-exe", u"--uninstall"}).setupExe == u"A");
  EXPECT_EQ(Read({u"--payload-dir"}).payloadDir, u"");  // A value-taking switch at the end is ignored.
  EXPECT_EQ(Read({u"--lang", u"de"}).uiLanguage, "de");
  EXPECT_TRUE(Read({u"--open-panel"}).openPanel);
  EXPECT_TRUE(Read({u"--run-uninstall"}).runUninstall);
}

TEST(QuoteCommandLineArgTest, KnownAnswers) {
  // Backslashes are doubled where a quote follows them, the closing one included, and an inner
  // quote gets one more: the two before the quote in the fourth row become five. Elsewhere, as in
  // the last row, they stay single.
  struct Case {
    std::u16string argument, quoted;
  } cases[] = {
      {u"", u"\"\""},
      {u"C:\\a b\\", u"\"C:\\a b\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
      {u"C:\\x\\y", u"\"C:\\x\\y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.argument));
    EXPECT_EQ(QuoteCommandLineArg(c.argument), c.quoted);
  }
}

TEST(QuoteCommandLineArgTest, RoundTripsThroughCommandLineToArgv) {
  std::mt19937 random(20261219);
  const char16_t alphabet[] = {u'a', u' ', u'\\', u'"', u'\t', u'x', u'\u00E9', u'\''};
  for (int round = 0; round < 2000; ++round) {
    std::u16string argument;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) argument.push_back(alphabet[random() % std::size(alphabet)]);
    // The word after the argument shows a quote that closes too early or too late, since the count
    // would then differ from 3. The program name is needed because Windows parses the first word
    // by simpler rules.
    const std::u16string line = u"Brindle.exe " + QuoteCommandLineArg(argument) + u" tail";
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3) << WideToUtf8(line);
    EXPECT_EQ(std::u16string(argv[1]), argument) << WideToUtf8(line);
    EXPECT_EQ(std::u16string(argv[2]), u"tail");
    // The array and its strings are one block, freed by one LocalFree.
    LocalFree(argv);
  }
}

}  // namespace
}  // namespace brindle
