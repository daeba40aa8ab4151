/*
 * Prints the lines that the commands share and turns option text into numbers. PrintCliError
 * writes to standard error and hands back 1, so a command can report and return in one statement,
 * while the usage text and URL lists go to standard output. OptionIntValue finds a flag and leaves
 * its value to ParseIntOption; both answer with no value instead of a default, so the caller
 * decides what a bad number means.
 */
#include "app/cli/cli_output.h"

#include <charconv>
#include <cstdio>

namespace brindle {
namespace {

// The usage lines: the command form, then its description from the 38th character on.
struct UsageLine {
  const char* form;
  const char* description;
};
constexpr UsageLine kUsage[] = {
    {"brindle", "Open the Brindle desktop window"},
    {"brindle start [--headless]", "Launch host in background and wait until ready"},
    {"brindle stop", "Stop the running Brindle host"},
    {"brindle status", "Show host status, URL, displays, and online peers"},
    {"brindle url", "Print this device's HTTPS remote desktop URL"},
    {"brindle update", "Check for updates and install if available"},
    {"brindle direct on [--port N]", "Enable Direct Network (LAN / VPN) listener"},
    {"brindle direct off", "Disable Direct Network listener"},
    {"brindle direct rotate-token", "Generate a new Direct Network passcode"},
    {"brindle display add [--width W] [--height H] [--hidpi]", "Create or resize the virtual display"},
    {"brindle display remove", "Remove the virtual display"},
    {"brindle wake <peer|mac>", "Send Wake-on-LAN packet to an offline peer or MAC"},
    {"brindle --help", "Show this help message"},
};
constexpr std::size_t kDescriptionColumn = 37;  // zero-based: the 38th character

}  // namespace

int PrintCliError(const std::string& message) {
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

void PrintUsage() {
  std::string text = "Brindle - Remote desktop over Tailscale\n\nUsage:\n";
  for (const UsageLine& line : kUsage) {
    // "  brindle start [--headless]" is 28 characters and gets 9 spaces to reach column 37. The
    // `display add` form is 56 with its indent, so its description moves to the next line. A row
    // of exactly 37 moves too, as it would leave no gap.
    std::string row = std::string("  ") + line.form;
    // A form too long for its column puts the description on a line of its own.
    if (row.size() >= kDescriptionColumn) row += "\n" + std::string(kDescriptionColumn, ' ');
    else row.append(kDescriptionColumn - row.size(), ' ');
    text += row + line.description + "\n";
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::optional<int> ParseIntOption(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "80x" stops before the x, "99999999999" is out of range for an int, and a leading space or
  // plus sign is not accepted; all give no value. A minus sign is accepted, so range checks are up
  // to the caller.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<int> OptionIntValue(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    return ParseIntOption(args[i + 1]);
  }
  return std::nullopt;
}

// Does not flush; the command that prints the list does so when it ends.
void PrintUrlList(JsonRef urls) {
  if (!IsJsonArray(urls)) return;
  for (const JsonValue& url : urls->elements) {
    if (IsJsonString(url)) std::printf("  - %s\n", ReadJsonString(url, "").c_str());
  }
}

}  // namespace brindle
