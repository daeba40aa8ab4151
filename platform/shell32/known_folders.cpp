/*
 * Turns a known-folder GUID into a Windows path string that the caller owns. SHGetKnownFolderPath
 * checks the id, picks an account from the token or from the process, and hands both to
 * ResolveFolder. Machine-wide folders ignore the account. Per-user ones lie under the account's
 * profile in the machine model, except that Desktop and Downloads come from the real Linux home
 * when it is known. Folders that root had to make for a user are then given to that user.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/advapi32/local_system_account.h"
#include "platform/advapi32/thread_identity_linux.h"
#include "platform/base/machine_model.h"
#include "platform/base/path_mapping.h"
#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/shlobj.h"
#include "platform/wtsapi32/console_user.h"

namespace brindle::platform {
namespace {

// A bytewise comparison is enough because a GUID's fields (4, 2, 2 and 8 bytes) fill its 16 bytes
// without padding.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// With localSystem set, name and home stay empty. An empty home sends Desktop and Downloads to the
// machine model.
struct Account {
  bool localSystem = false;
  std::string name;
  std::string home;  // Only for the console user: where the real Desktop and Downloads live.
};

// The order matters: LocalSystem wins over a configured console user, and the passwd entry of the
// effective user is the last resort. That last case leaves home empty even though passwd has one.
std::optional<Account> ProcessAccount() {
  if (IsProcessLocalSystem()) return Account{true, {}, {}};
  if (auto user = ConfiguredConsoleUser()) return Account{false, user->name, user->home};
  passwd entry {};
  passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // name points into the local buffer and must be copied before returning.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr) return std::nullopt;
  return Account{false, found->pw_name, {}};
}

// One XDG user folder ("DESKTOP", "DOWNLOAD") of the user with this home, as user-dirs.dirs
// names it ("$HOME/..." or an absolute path), else the English default.
std::string XdgUserFolder(const std::string& home, const std::string& key, const std::string& fallback) {
  // A missing file simply yields no lines, which leads to the fallback.
  std::ifstream file(home + "/.config/user-dirs.dirs");
  const std::string prefix = "XDG_" + key + "_DIR=\"";
  for (std::string line; std::getline(file, line);) {
    // Once the prefix has matched, the line cannot be empty, so back() is valid here.
    if (line.rfind(prefix, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // With home "/home/ann", the value "$HOME/Bureau" becomes "/home/ann/Bureau".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // An empty or relative value is passed over and the search goes on, so the first usable line
    // wins.
    if (!value.empty() && value[0] == '/') return value;
  }
  return home + "/" + fallback;
}

// The Linux folder of a drive-C path below the machine root, created.
std::u16string MachineCFolder(const std::string& relative, bool create) {
  // Called for its effect on the Linux side only; the returned string is built separately, so
  // "Users/ann/Desktop" gives "C:\Users\ann\Desktop".
  if (create) MachineFolder("C/" + relative);
  std::string windows = "C:\\" + relative;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return Utf8ToUtf16(windows);
}

// A user's folders belong to that user, as on Windows, when the account is a Linux account and
// root made them: files the host creates there while it impersonates the user must be allowed.
void GiveFolderToAccount(const std::string& account, const std::string& linuxFolder) {
  if (account.empty() || !CanSwitchThreadIdentity()) return;
  const auto identity = AccountIdentity(account);
  struct stat status {};
  // lstat keeps a symbolic link from being followed to its target. Requiring owner 0 leaves alone
  // a folder that already belongs to somebody, which also makes repeated calls harmless. A failed
  // lchown is ignored.
  if (identity && lstat(linuxFolder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == 0) {
    (void)lchown(linuxFolder.c_str(), identity->fsuid, identity->fsgid);
  }
}

// Each machine-model folder from "Users\<name>" down to `relative`.
void GiveProfileToAccount(const std::string& account, const std::string& relative) {
  const std::string profile = "Users/" + account;
  // `relative` must begin with the profile. For "ann" and "Users/ann/AppData/Local" the prefixes
  // end at 9, 17 and 23, so the profile, AppData and Local are each handed over, but "Users" is
  // not.
  for (std::size_t end = profile.size();;) {
    GiveFolderToAccount(account, MachineFolder("C/" + relative.substr(0, end)));
    if (end >= relative.size()) break;
    end = relative.find('/', end + 1);
    if (end == std::string::npos) end = relative.size();
  }
}

std::optional<std::u16string> ResolveFolder(REFKNOWNFOLDERID id, const Account& account, bool createUserFolders) {
  if (SameGuid(id, FOLDERID_ProgramData)) return MachineCFolder("ProgramData", true);
  if (SameGuid(id, FOLDERID_ProgramFiles)) return MachineCFolder("Program Files", true);
  if (SameGuid(id, FOLDERID_ProgramFilesX86)) return MachineCFolder("Program Files (x86)", true);
  if (SameGuid(id, FOLDERID_CommonPrograms)) {
    return MachineCFolder("ProgramData/Microsoft/Windows/Start Menu/Programs", true);
  }
  if (SameGuid(id, FOLDERID_PublicDesktop)) return MachineCFolder("Users/Public/Desktop", true);

  const bool desktop = SameGuid(id, FOLDERID_Desktop);
  const bool downloads = SameGuid(id, FOLDERID_Downloads);
  // Needs a known home; otherwise these two ids fall through to the profile folders below.
  if (!account.home.empty() && (desktop || downloads)) {
    const std::string folder =
        desktop ? XdgUserFolder(account.home, "DESKTOP", "Desktop") : XdgUserFolder(account.home, "DOWNLOAD", "Downloads");
    // The real home is touched only when the caller asked for creation. The path is returned even
    // if the folder could not be made.
    if (createUserFolders && EnsureLinuxFolder(folder)) GiveFolderToAccount(account.name, folder);
    return WindowsPathFromLinux(folder);
  }
  const std::string profile =
      account.localSystem ? std::string("Windows/System32/config/systemprofile") : "Users/" + account.name;
  std::string relative;
  if (SameGuid(id, FOLDERID_Profile)) relative = profile;
  if (SameGuid(id, FOLDERID_LocalAppData)) relative = profile + "/AppData/Local";
  if (desktop) relative = profile + "/Desktop";
  if (downloads) relative = profile + "/Downloads";
  if (relative.empty()) return std::nullopt;
  // Machine-model folders are made whether or not the caller passed the create flag.
  std::u16string folder = MachineCFolder(relative, true);
  if (!account.localSystem) GiveProfileToAccount(account.name, relative);
  return folder;
}

// The switch tests use for a folder that cannot be resolved: the machine model's file
// "shell32/unresolvable-known-folders" names such folders, one per line ("CommonPrograms").
bool MarkedUnresolvable(REFKNOWNFOLDERID id) {
  static const struct {
    const GUID* id;
    const char* name;
  } kNames[] = {{&FOLDERID_ProgramData, "ProgramData"},       {&FOLDERID_ProgramFiles, "ProgramFiles"},
                {&FOLDERID_ProgramFilesX86, "ProgramFilesX86"}, {&FOLDERID_Profile, "Profile"},
                {&FOLDERID_LocalAppData, "LocalAppData"},     {&FOLDERID_Desktop, "Desktop"},
                {&FOLDERID_Downloads, "Downloads"},           {&FOLDERID_CommonPrograms, "CommonPrograms"},
                {&FOLDERID_PublicDesktop, "PublicDesktop"}};
  // Read again on each call, so an edit takes effect at the next lookup. A name must match its
  // whole line exactly, and without the file nothing is marked.
  std::ifstream file(MachineRootPath() + "/shell32/unresolvable-known-folders");
  for (std::string line; std::getline(file, line);) {
    for (const auto& known : kNames) {
      if (line == known.name && SameGuid(id, *known.id)) return true;
    }
  }
  return false;
}

// Separates an unsupported id (E_INVALIDARG) from a supported one that cannot be resolved
// (E_FAIL). A new folder has to be added here, in kNames and in ResolveFolder.
bool IsKnownId(REFKNOWNFOLDERID id) {
  for (const GUID* known : {&FOLDERID_ProgramData, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_Profile, &FOLDERID_LocalAppData,
                            &FOLDERID_Desktop, &FOLDERID_Downloads, &FOLDERID_CommonPrograms, &FOLDERID_PublicDesktop}) {
    if (SameGuid(id, *known)) return true;
  }
  return false;
}

}  // namespace
}  // namespace brindle::platform

using namespace brindle::platform;

// The output is null on every failure after the pointer check. On success the caller frees the
// string with CoTaskMemFree.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
  if (ppszPath == nullptr) return E_INVALIDARG;
  *ppszPath = nullptr;
  if (!IsKnownId(rfid)) return E_INVALIDARG;
  std::optional<Account> account;
  if (hToken == nullptr) {
    account = ProcessAccount();
  } else {
    const auto token = LookupUserToken(hToken);
    if (!token) return E_HANDLE;
    // A token's account is never treated as LocalSystem, and its home makes Desktop and Downloads
    // the user's real ones.
    account = Account{false, token->user().name, token->user().home};
  }
  // Tested before ResolveFolder, so a marked folder is not created either.
  if (!account || MarkedUnresolvable(rfid)) return E_FAIL;
  const auto path = ResolveFolder(rfid, *account, (dwFlags & KF_FLAG_CREATE) != 0);
  if (!path) return E_FAIL;
  // The extra character is the terminator: "C:\ProgramData" has 14 characters and takes 15.
  auto* block = static_cast<PWSTR>(CoTaskMemAlloc((path->size() + 1) * sizeof(WCHAR)));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memcpy(block, path->c_str(), (path->size() + 1) * sizeof(WCHAR));
  *ppszPath = block;
  return S_OK;
}
