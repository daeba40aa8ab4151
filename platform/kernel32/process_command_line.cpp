#include "platform/kernel32/process_command_line.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf_conversion.h"
#include "platform/kernel32/processenv.h"

namespace brindle::platform {
namespace {

std::once_flag gInitOnce;
std::u16string* gCommandLine = nullptr;  // Lives for the whole process, as on Windows.

}  // namespace

std::u16string QuoteCommandLineArgument(const std::u16string& argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) return argument;
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped: 2n+1 backslashes give n and a quote.
    if (c == u'"') quoted.append(backslashes * 2 + 1, u'\\');
    else quoted.append(backslashes, u'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that they stay literal.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::u16string CommandLineTail(const std::u16string& commandLine) {
  // The C runtime skips the program name (quoted or up to white space), then blanks and tabs.
  std::size_t i = 0;
  if (i < commandLine.size() && commandLine[i] == u'"') {
    ++i;
    while (i < commandLine.size() && commandLine[i] != u'"') ++i;
    if (i < commandLine.size()) ++i;
  } else {
    while (i < commandLine.size() && commandLine[i] != u' ' && commandLine[i] != u'\t') ++i;
  }
  while (i < commandLine.size() && (commandLine[i] == u' ' || commandLine[i] == u'\t')) ++i;
  return commandLine.substr(i);
}

void InitProcessCommandLine(int argc, char** argv) {
  std::call_once(gInitOnce, [&] {
    gCommandLine = new std::u16string;
    if (const char* exact = std::getenv(kCommandLineVariable)) {
      *gCommandLine = Utf8ToUtf16(exact);
      // The exact string belongs to this process only, not to the processes it starts.
      unsetenv(kCommandLineVariable);
      return;
    }
    std::vector<std::string> arguments;
    if (argc > 0) {
      arguments.assign(argv, argv + argc);
    } else {
      // A process that did not come through the start-up code (a test program): its own argv.
      std::ifstream file("/proc/self/cmdline", std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
      }
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) gCommandLine->push_back(u' ');
      *gCommandLine += QuoteCommandLineArgument(Utf8ToUtf16(arguments[i]));
    }
  });
}

const std::u16string& ProcessCommandLine() {
  if (gCommandLine == nullptr) InitProcessCommandLine(0, nullptr);
  return *gCommandLine;
}

}  // namespace brindle::platform

LPWSTR GetCommandLineW() {
  // The string lives for the whole process and is never changed after start-up.
  return const_cast<LPWSTR>(brindle::platform::ProcessCommandLine().c_str());
}
