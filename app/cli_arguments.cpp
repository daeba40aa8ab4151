#include "app/cli_arguments.h"

#include <array>
#include <string_view>

#include "foundation/text.h"
#include "platform/windows.h"

namespace brindle {

std::vector<std::string> GetCommandLineUtf8() { return SplitCommandLineUtf8(GetCommandLineW()); }

std::vector<std::string> SplitCommandLineUtf8(const std::u16string& commandLine) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

bool IsCliCommand(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 11> kCommandWords = {
      "start", "stop", "url", "status", "update", "direct", "display", "wake", "help", "--help", "-h"};
  if (args.size() < 2) return false;
  for (std::string_view word : kCommandWords) {
    if (args[1] == word) return true;
  }
  return false;
}

}  // namespace brindle
