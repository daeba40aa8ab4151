// CreateProcessAsUserW: a child that carries the token's account marks (LocalSystem, elevation,
// session) in place of the caller's, records the desktop it was started on and shows its
// windows on that desktop's X display.
#include <string>
#include <vector>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/process_account.h"
#include "platform/advapi32/process_token.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/processthreadsapi.h"
#include "platform/user32/desktop_model.h"

extern char** environ;

namespace brindle::platform {
namespace {

constexpr const char* kDesktopVariable = "BRINDLE_DESKTOP";

// A null block means the child starts from the caller's own environment. Otherwise the flag
// decides whether the block is read as UTF-16 or as bytes, which are taken as UTF-8. Either form
// is a run of terminated strings closed by an empty one.
std::vector<std::u16string> EnvironmentEntries(LPVOID block, DWORD flags) {
  std::vector<std::u16string> entries;
  if (block == nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) entries.push_back(Utf8ToUtf16(*entry));
  } else if ((flags & CREATE_UNICODE_ENVIRONMENT) != 0) {
    // With "A=1\0B=2\0\0" the first entry has size 3, so p moves 4 to "B=2"; after another 4 it
    // stands on the closing NUL and the loop ends.
    for (auto* p = static_cast<const char16_t*>(block); *p != u'\0';) {
      entries.emplace_back(p);
      p += entries.back().size() + 1;
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p != '\0';) {
      const std::string entry(p);
      entries.push_back(Utf8ToUtf16(entry));
      p += entry.size() + 1;
    }
  }
  return entries;
}

// The "=" is part of the comparison, so "DISPLAY" does not match an entry such as "DISPLAY_X=1".
// Case matters.
bool HasName(const std::u16string& entry, const char* name) {
  return entry.rfind(Utf8ToUtf16(std::string(name) + "="), 0) == 0;
}

}  // namespace
}  // namespace brindle::platform

BOOL CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          SECURITY_ATTRIBUTES* lpProcessAttributes, SECURITY_ATTRIBUTES* lpThreadAttributes,
                          BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                          LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                          LPPROCESS_INFORMATION lpProcessInformation) {
  using namespace brindle::platform;
  auto account = TokenAccount(hToken);
  if (!account) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::u16string desktop = lpStartupInfo != nullptr && lpStartupInfo->lpDesktop != nullptr
                                     ? std::u16string(lpStartupInfo->lpDesktop)
                                     : std::u16string(u"winsta0\\default");
  // Drops the window station: "winsta0\default" becomes "default", and a name without a backslash
  // is kept whole.
  const std::u16string desktopName = desktop.substr(desktop.find(u'\\') == std::u16string::npos ? 0 : desktop.find(u'\\') + 1);
  // Desktop names compare without case; the model names the default desktop "Default".
  const std::string display = DesktopDisplayName(desktopName == u"default" ? u"Default" : desktopName);

  std::u16string block;
  // Old marks must go even when no new one replaces them: a token that is not elevated adds no
  // variable below, so an inherited mark would leave the child elevated. DISPLAY is dropped only
  // when the desktop has a display of its own; otherwise the inherited value stays.
  for (const std::u16string& entry : EnvironmentEntries(lpEnvironment, dwCreationFlags)) {
    if (HasName(entry, kLocalSystemVariable) || HasName(entry, kElevatedVariable) || HasName(entry, kSessionVariable) ||
        HasName(entry, kDesktopVariable) || (!display.empty() && HasName(entry, "DISPLAY"))) {
      continue;
    }
    // The NUL is added as a character because a string literal would end at it and append nothing.
    block += entry + u'\0';
  }
  // A false mark is expressed by leaving the variable out, not by writing 0.
  if (account->localSystem) block += Utf8ToUtf16(std::string(kLocalSystemVariable) + "=1") + u'\0';
  if (account->elevated) block += Utf8ToUtf16(std::string(kElevatedVariable) + "=1") + u'\0';
  block += Utf8ToUtf16(std::string(kSessionVariable) + "=" + std::to_string(account->sessionId)) + u'\0';
  // The full name with its station is recorded here, not the shortened desktopName.
  block += Utf8ToUtf16(std::string(kDesktopVariable) + "=") + desktop + u'\0';
  if (!display.empty()) block += Utf8ToUtf16("DISPLAY=" + display) + u'\0';
  // This second NUL in a row is the empty string that ends the block.
  block += u'\0';
  // The block is UTF-16 now, whatever form the caller passed, so the flag must be set or it would
  // be read as bytes.
  return CreateProcessW(lpApplicationName, lpCommandLine, lpProcessAttributes, lpThreadAttributes, bInheritHandles,
                        dwCreationFlags | CREATE_UNICODE_ENVIRONMENT, block.data(), lpCurrentDirectory,
                        lpStartupInfo, lpProcessInformation);
}
