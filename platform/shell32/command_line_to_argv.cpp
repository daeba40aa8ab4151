#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/shell32/shellapi.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::vector<std::u16string> SplitCommandLine(const char16_t* line) {
  std::vector<std::u16string> args;
  const char16_t* p = line;
  // argv[0]: no escape processing, only quotes.
  std::u16string first;
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') first.push_back(*p++);
    if (*p == u'"') ++p;
  } else {
    while (*p && !IsBlank(*p)) first.push_back(*p++);
  }
  args.push_back(first);
  while (IsBlank(*p)) ++p;

  while (*p) {
    std::u16string arg;
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == u'\\') {
        std::size_t backslashes = 0;
        while (*p == u'\\') {
          ++backslashes;
          ++p;
        }
        if (*p == u'"') {
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(u'"');
            ++p;
          }
        } else {
          arg.append(backslashes, u'\\');
        }
      } else if (*p == u'"') {
        ++p;
        // Inside quotes, a doubled quote is a literal quote and quoting goes on.
        if (quoted && *p == u'"') {
          arg.push_back(u'"');
          ++p;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.push_back(*p++);
      }
    }
    args.push_back(arg);
    while (IsBlank(*p)) ++p;
  }
  return args;
}

}  // namespace

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (pNumArgs == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  if (lpCmdLine == nullptr || *lpCmdLine == 0) {
    WCHAR path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    args.emplace_back(path, length);
  } else {
    args = SplitCommandLine(lpCmdLine);
  }
  // One block: the pointer array, then the terminated strings, as LocalFree frees it whole.
  std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<LPWSTR*>(LocalAlloc(0, bytes));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* text = reinterpret_cast<WCHAR*>(block + args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::memcpy(text, args[i].data(), args[i].size() * sizeof(WCHAR));
    text[args[i].size()] = 0;
    text += args[i].size() + 1;
  }
  block[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return block;
}
