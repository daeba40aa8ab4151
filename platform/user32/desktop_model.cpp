/*
 * Answers questions about desktops from small text files: each query reads its file through
 * ReadLines and falls back to a built-in default when no line comes back. Since nothing is cached,
 * two calls in a row may see different contents. Names are converted between the files' UTF-8 and
 * the callers' UTF-16.
 */
#include "platform/user32/desktop_model.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/base/machine_model.h"
#include "platform/base/utf_conversion.h"
#include "platform/kernel32/string_compare.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {
namespace {

std::vector<std::string> ReadLines(const std::string& file) {
  std::ifstream in(MachineRootPath() + "/desktops/" + file);  // absent files are the defaults
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Stripped before the empty test, so files with CRLF line ends give the same names and a lone
    // carriage return counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Desktop names compare without regard to case, as Windows compares object names.
bool SameName(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

std::u16string InputDesktopName() {
  const auto lines = ReadLines("input");
  return lines.empty() ? std::u16string(u"Default") : Utf8ToUtf16(lines.front());
}

bool DesktopExists(const std::u16string& name) {
  auto names = ReadLines("names");
  if (names.empty()) names = {"Default", "Winlogon"};
  for (const auto& known : names) {
    if (SameName(Utf8ToUtf16(known), name)) return true;
  }
  return false;
}

bool InputDesktopAccessRefused(DWORD desiredAccess) {
  for (const auto& line : ReadLines("refused-access")) {
    if (std::strtoul(line.c_str(), nullptr, 0) == desiredAccess) return true;
  }
  return false;
}

DWORD SetThreadDesktopFailure() {
  const auto lines = ReadLines("set-thread-desktop-error");
  // 0 means no failure, so SetThreadDesktop goes ahead.
  return lines.empty() ? 0 : static_cast<DWORD>(std::strtoul(lines.front().c_str(), nullptr, 0));
}

std::string DesktopDisplayName(const std::u16string& name) {
  const auto lines = ReadLines("display-" + Utf16ToUtf8(name));
  if (!lines.empty()) return lines.front();
  // Only the default desktop falls back to the console's display; for any other an empty result
  // makes GetCursorInfo fail.
  return SameName(name, u"Default") ? x11::ConsoleDisplayName() : std::string();
}

bool ThreadOnInputDesktop() { return SameName(ThreadDesktopName(), InputDesktopName()); }

}  // namespace brindle::platform
