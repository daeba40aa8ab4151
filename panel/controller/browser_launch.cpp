#include "panel/controller/browser_launch.h"

#include <cwctype>

#include "foundation/path.h"
#include "panel/controller/panel_commands.h"
#include "panel/controls/panel_controls.h"
#include "panel/panel_state.h"
#include "platform/advapi32/winreg.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/shlobj.h"
#include "platform/shlwapi/shlwapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr std::uint64_t kFocusedCooldownMs = 600;
constexpr std::uint64_t kLaunchedCooldownMs = 3000;

bool Started(HINSTANCE result) { return reinterpret_cast<UINT_PTR>(result) > 32; }

bool Launch(const std::u16string& file, const std::u16string& parameters) {
  return Started(ShellExecuteW(Panel().window, u"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                               nullptr, SW_SHOWNORMAL));
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(std::towlower(c));
  return text;
}

std::u16string AppPathsChrome(HKEY root) {
  constexpr char16_t kKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
  char16_t value[260] = {};  // 520 bytes
  DWORD size = sizeof value;
  if (RegGetValueW(root, kKey, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  std::u16string path(value);
  if (path.size() > 1 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
  return path;
}

std::u16string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::u16string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// The default https handler, when it is a real browser program.
std::u16string DefaultBrowser() {
  char16_t handler[260] = {};
  DWORD size = 260;
  if (FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_EXECUTABLE, u"https", nullptr, handler, &size))) return {};
  const std::u16string path(handler);
  if (path.empty() || !PathExists(path)) return {};
  const std::u16string name = Lower(PathFileName(path));
  if (name.size() <= 4 || name.substr(name.size() - 4) != u".exe") return {};
  if (name == u"openwith.exe" || name == u"launchwinapp.exe" || name == u"rundll32.exe") return {};
  return path;
}

struct WindowSearch {
  std::u16string prefix;  // "<name> ·", lower case
  HWND found = nullptr;
};

BOOL MatchPeerWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  if (window == Panel().window || !IsWindowVisible(window)) return TRUE;
  const int length = GetWindowTextLengthW(window);
  std::u16string title(static_cast<std::size_t>(length) + 1, u'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  title = Lower(title);
  if (title.find(u"brindle") != std::u16string::npos && title.rfind(search->prefix, 0) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::u16string FindChromeExecutable() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const std::u16string path = AppPathsChrome(root);
    if (!path.empty() && PathExists(path)) return path;
  }
  for (const KNOWNFOLDERID* folder : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_LocalAppData}) {
    const std::u16string base = KnownFolder(*folder);
    if (base.empty()) continue;
    const std::u16string path = JoinPath(base, u"Google\\Chrome\\Application\\chrome.exe");
    if (PathExists(path)) return path;
  }
  return {};
}

bool OpenUrlInBrowser(const std::u16string& url, bool appWindow) {
  if (appWindow) {
    const std::u16string chrome = FindChromeExecutable();
    if (!chrome.empty() && Launch(chrome, u"--app=" + url)) return true;
  }
  const std::u16string handler = DefaultBrowser();
  if (!handler.empty()) {
    const std::u16string name = Lower(PathFileName(handler));
    const bool appCapable = name == u"msedge.exe" || name == u"chrome.exe" || name == u"brave.exe";
    if (Launch(handler, appWindow && appCapable ? u"--app=" + url : u"\"" + url + u"\"")) return true;
  }
  return Started(ShellExecuteW(Panel().window, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

bool FocusExistingPeerWindow(const PanelPeer& peer) {
  if (peer.name.empty()) return false;
  WindowSearch search{Lower(peer.name) + u" \u00B7"};
  EnumWindows(MatchPeerWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

void OpenPeer(int row) {
  if (row < 0 || row >= PanelPeerCount()) return;
  const PanelPeer& peer = GetPanelPeer(row);
  // A device known only by its id has no address to open, and no key of its own to cool down.
  if (peer.dns.empty() || IsPeerCoolingDown(peer.dns)) return;
  if (FocusExistingPeerWindow(peer)) {
    ArmPeerCooldown(row, kFocusedCooldownMs);
    return;
  }
  if (OpenUrlInBrowser(u"https://" + peer.dns + u":7443", true)) {
    ArmPeerCooldown(row, kLaunchedCooldownMs);
  } else {
    MessageBoxW(Panel().window, PanelString(89).c_str(), PanelString(0).c_str(), MB_ICONWARNING);
  }
}

void OpenTroubleshootingDocs() {
  const std::string& language = Panel().status.language;
  const char16_t* path = u"/docs#troubleshooting";
  if (language == "zh-Hans") path = u"/zh/docs#troubleshooting";
  else if (language == "zh-Hant") path = u"/zh-tw/docs#troubleshooting";
  else if (language == "ja") path = u"/ja/docs#troubleshooting";
  else if (language == "ko") path = u"/ko/docs#troubleshooting";
  else if (language == "de") path = u"/de/docs#troubleshooting";
  else if (language == "fr") path = u"/fr/docs#troubleshooting";
  else if (language == "es") path = u"/es/docs#troubleshooting";
  else if (language == "pt") path = u"/pt/docs#troubleshooting";
  OpenUrlInBrowser(std::u16string(kProductDocsBaseUrl) + path, false);
}

}  // namespace brindle
