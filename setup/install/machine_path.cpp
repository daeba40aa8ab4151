/*
 * Edits the machine-wide Path as a list: it reads the raw value, splits it at semicolons, adds or
 * drops one folder and joins the rest again. The value is written, and the change broadcast, only
 * when the list has to change.
 */
#include "setup/install/machine_path.h"

#include <string>
#include <vector>

#include "foundation/path_normalization.h"
#include "platform/windows.h"

namespace brindle {

namespace {

// RRF_NOEXPAND returns references such as %SystemRoot% unexpanded; otherwise writing the value
// back would replace them with fixed paths.
constexpr DWORD kPathTypes = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
// Windows' own limit for a hung window in a setting-change broadcast.
constexpr UINT kBroadcastTimeoutMs = 1000;

std::u16string ReadMachinePath() {
  DWORD size = 0;
  // With no buffer, the first call only reports the size in bytes.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", kPathTypes, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", kPathTypes, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The second call sets size to the bytes it stored, terminator included, so the trailing nulls
  // are stripped afterwards.
  std::u16string value(buffer.data(), size / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value;
}

std::vector<std::u16string> SplitSegments(const std::u16string& path) {
  std::vector<std::u16string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u';', start);
    if (end == std::u16string::npos) end = path.size();
    // Empty segments are skipped: "C:\A;;C:\B" gives two entries, and a trailing semicolon adds
    // none.
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

}  // namespace

void UpdateMachinePath(std::u16string_view folder, bool add) {
  const std::u16string current = ReadMachinePath();
  // A failed read also arrives here as an empty string. Going on would replace the whole Path with
  // just this folder.
  if (current.empty()) return;
  std::vector<std::u16string> kept;
  bool found = false;
  for (std::u16string& segment : SplitSegments(current)) {
    // The whole segment must match, so "C:\App\" is not found when the folder is "C:\App"; callers
    // should pass it without a trailing separator.
    const bool isFolder = EqualsIgnoringCase(segment, folder);
    found = found || isFolder;
    if (!isFolder || add) kept.push_back(std::move(segment));
  }
  if (found == add) return;  // Already there, or nothing to remove: the value stays as it is.
  if (add) kept.emplace_back(folder);
  std::u16string joined;
  for (const std::u16string& segment : kept) joined += (joined.empty() ? u"" : u";") + segment;
  const DWORD bytes = static_cast<DWORD>((joined.size() + 1) * sizeof(char16_t));
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kMachineEnvironmentKey, u"Path", REG_EXPAND_SZ, joined.c_str(), bytes);
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"Environment"), SMTO_ABORTIFHUNG,
                      kBroadcastTimeoutMs, nullptr);
}

}  // namespace brindle
