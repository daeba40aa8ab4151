#include "foundation/system/login_item.h"

#include <vector>

#include "foundation/path.h"
#include "foundation/path_normalization.h"
#include "foundation/system/console_user_key.h"
#include "foundation/text.h"

namespace brindle {
namespace {

constexpr const WCHAR* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const WCHAR* kValueName = u"Brindle";
constexpr const WCHAR* kBrindleKey = u"Software\\Brindle";
constexpr const WCHAR* kMarkerName = u"ConfiguredLoginItem";
// A command line is far shorter; a larger value is not ours.
constexpr DWORD kMaxCommandBytes = 0x10000;

bool ReadMarker(HKEY root, DWORD& marker) {
  DWORD size = sizeof marker;
  return RegGetValueW(root, kBrindleKey, kMarkerName, RRF_RT_REG_DWORD, nullptr, &marker, &size) == ERROR_SUCCESS &&
         size == sizeof marker;
}

void WriteMarker(HKEY root) {
  const DWORD one = 1;
  RegSetKeyValueW(root, kBrindleKey, kMarkerName, REG_DWORD, &one, sizeof one);
}

}  // namespace

std::u16string ReadLoginItemCommand() {
  ConsoleUserKey root = OpenConsoleUserKey(KEY_QUERY_VALUE);
  if (root.key() == nullptr) return {};
  DWORD size = 0;
  if (RegGetValueW(root.key(), kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < 1 || size > kMaxCommandBytes) {
    return {};
  }
  std::vector<WCHAR> buffer(size / 2 + 1, u'\0');
  DWORD bufferSize = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (RegGetValueW(root.key(), kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, buffer.data(), &bufferSize) !=
      ERROR_SUCCESS) {
    return {};
  }
  return std::u16string(buffer.data());
}

bool WriteLoginItemCommand(const std::u16string& command, std::string* error) {
  ConsoleUserKey root = OpenConsoleUserKey(KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
  const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR));
  if (root.key() == nullptr ||
      RegSetKeyValueW(root.key(), kRunKey, kValueName, REG_SZ, command.c_str(), bytes) != ERROR_SUCCESS) {
    if (error != nullptr) *error = "Failed to save user preference";
    return false;
  }
  return true;
}

bool DeleteLoginItem() {
  ConsoleUserKey root = OpenConsoleUserKey(KEY_SET_VALUE);
  if (root.key() == nullptr) return false;
  const LSTATUS status = RegDeleteKeyValueW(root.key(), kRunKey, kValueName);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::u16string LoginItemCommandLine() {
  const std::u16string directory = ExeDirectory();
  if (directory.empty()) return {};
  return u"\"" + JoinPath(directory, u"Brindle.exe") + u"\" --tray";
}

bool IsLoginItemEnabled() {
  const std::u16string expected = LoginItemCommandLine();
  return !expected.empty() && EqualsIgnoringCase(expected, ReadLoginItemCommand());
}

void MarkLoginItemConfigured() {
  ConsoleUserKey root = OpenConsoleUserKey(KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
  if (root.key() != nullptr) WriteMarker(root.key());
}

void EnsureLoginItemOnce() {
  ConsoleUserKey root = OpenConsoleUserKey(KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
  if (root.key() == nullptr) return;
  DWORD marker = 0;
  if (ReadMarker(root.key(), marker) && marker != 0) return;
  const std::u16string command = LoginItemCommandLine();
  if (command.empty()) return;
  if (IsLoginItemEnabled() || WriteLoginItemCommand(command, nullptr)) WriteMarker(root.key());
}

}  // namespace brindle
