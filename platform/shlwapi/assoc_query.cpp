/*
 * Finds the program that opens a protocol by reading its open command from the registry and
 * cutting the first item out of that command line. The user's hive is asked first and the
 * machine's only when the user's gives no command. The result follows the usual two-call pattern:
 * ask for the size, then pass a buffer of at least that many UTF-16 units.
 */
#include <algorithm>
#include <string>

#include "platform/advapi32/winreg.h"
#include "platform/base/win_errors.h"
#include "platform/shlwapi/shlwapi.h"

namespace {

std::u16string OpenCommand(HKEY root, const std::u16string& protocol) {
  const std::u16string key = u"Software\\Classes\\" + protocol + u"\\shell\\open\\command";
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 2) {
    return {};
  }
  // The registry counts bytes: "a.exe" with its terminator is 12 bytes, so 6 units here and 5 once
  // the terminator is stripped below.
  std::u16string command(size / sizeof(char16_t), u'\0');
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  command.resize(size / sizeof(char16_t));
  while (!command.empty() && command.back() == u'\0') command.pop_back();
  return command;
}

// The first item of a command line: quoted, or up to the first space.
std::u16string Executable(const std::u16string& command) {
  if (!command.empty() && command.front() == u'"') {
    const std::size_t end = command.find(u'"', 1);
    // For "C:\App\a.exe" in quotes the closing quote is at index 13, so 12 characters are taken
    // from index 1. Without a closing quote the rest of the line is taken.
    return command.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
  }
  return command.substr(0, command.find(u' '));
}

}  // namespace

HRESULT AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR, LPWSTR pszOut, DWORD* pcchOut) {
  if (pszAssoc == nullptr || pcchOut == nullptr || (flags & ASSOCF_IS_PROTOCOL) == 0 || str != ASSOCSTR_EXECUTABLE) {
    return E_INVALIDARG;
  }
  std::u16string command = OpenCommand(HKEY_CURRENT_USER, pszAssoc);
  if (command.empty()) command = OpenCommand(HKEY_LOCAL_MACHINE, pszAssoc);
  const std::u16string executable = Executable(command);
  if (executable.empty()) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
  const DWORD needed = static_cast<DWORD>(executable.size() + 1);
  if (pszOut == nullptr) {
    *pcchOut = needed;
    return S_FALSE;
  }
  if (*pcchOut < needed) {
    *pcchOut = needed;
    // Nothing is written to the buffer, and the caller can retry with the size just stored.
    return E_POINTER;
  }
  std::copy(executable.begin(), executable.end(), pszOut);
  pszOut[executable.size()] = u'\0';
  *pcchOut = needed;
  return S_OK;
}
