#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel32/process_command_line.h"
#include "platform/windows.h"

namespace {

std::vector<std::u16string> Split(const std::u16string& line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::u16string> args(argv, argv + argc);
  LocalFree(argv);
  return args;
}

TEST(CommandLineToArgvW, FollowsTheDocumentedRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" --host", {u"C:\\Program Files\\x.exe", u"--host"}},
      {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
      {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},       // 2n+1 backslashes: n and a quote.
      {u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}},    // 2n backslashes: n, quote toggles.
      {u"prog a\\b\\\\c", {u"prog", u"a\\b\\\\c"}},      // No quote after: literal.
      {u"prog \"\"", {u"prog", u""}},
      {u"prog --host ", {u"prog", u"--host"}},
      {u"c:\\dir\\\"x y", {u"c:\\dir\\\"x", u"y"}},      // argv[0] takes no escapes.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    EXPECT_EQ(Split(c.line), c.args);
  }
}

TEST(CommandLineQuoting, RoundTripsThroughTheSplit) {
  const std::vector<std::u16string> args = {u"Z:\\bin\\Brindle.exe", u"plain", u"with space", u"quote\"in",
                                            u"trailing\\", u"both \\\" ", u"", u"tab\there"};
  std::u16string line;
  for (const auto& a : args) {
    if (!line.empty()) line += u' ';
    line += brindle::platform::QuoteCommandLineArgument(a);
  }
  EXPECT_EQ(Split(line), args);
}

TEST(CommandLineTail, SkipsTheProgramNameAndBlanks) {
  using brindle::platform::CommandLineTail;
  EXPECT_EQ(CommandLineTail(u"prog --host"), u"--host");
  EXPECT_EQ(CommandLineTail(u"\"a b\\prog.exe\"   --host "), u"--host ");
  EXPECT_EQ(CommandLineTail(u"prog"), u"");
}

}  // namespace
