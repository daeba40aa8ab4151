// UninstallAll: every step is tried whatever the others did. The settings file and any file the
// install did not put there stay.
#include <string>
#include <vector>

#include "foundation/dir_entry.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/path_normalization.h"
#include "foundation/process_utilities.h"
#include "foundation/system/firewall_rules.h"
#include "foundation/text.h"
#include "platform/kernel32/file_durability.h"
#include "platform/shell32/shlobj.h"
#include "platform/windows.h"
#include "setup/install/emptied_folders.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_manifest.h"
#include "setup/install/install_registration.h"
#include "setup/install/install_to.h"
#include "setup/install/machine_path.h"
#include "setup/install/powershell_literal.h"
#include "setup/install/running_instances.h"
#include "setup/install/shortcut.h"
#include "setup/setup_options.h"

namespace brindle {

namespace {

// What an install without a manifest left: the programs, the licenses and the web client.
std::vector<std::u16string> FixedInstallFiles(const std::u16string& dir) {
  // Some of these may not exist in a given install; the list only names candidates for deletion.
  std::vector<std::u16string> list = {u"Brindle.exe", u"brindle.com", u"LICENSE", u"THIRD_PARTY_LICENSES.md",
                                      u"Uninstall.exe", std::u16string(kInstallManifestName)};
  const std::u16string web = JoinPath(dir, u"Web");
  if (IsDirectory(web)) {
    ForEachFileInTree(web, [&list](const DirEntry& entry) {
      // The walk gives paths relative to Web, so the folder name is put back: "js\app.js" becomes
      // "Web\js\app.js".
      if (IsDirEntryRegularFile(entry)) list.push_back(JoinPath(u"Web", entry.relativePath));
    });
  }
  return list;
}

void RemoveInstalledFiles(const std::u16string& dir) {
  const std::u16string manifest = JoinPath(dir, kInstallManifestName);
  const std::vector<std::u16string> list =
      IsRegularFile(manifest) ? ReadInstallManifest(manifest) : FixedInstallFiles(dir);
  // Both sides are normalized so that the running program is recognized in the list and skipped.
  const std::u16string self = NormalizePath(GetModulePath());
  EmptiedFolders folders(dir);
  for (const std::u16string& relative : list) {
    if (!IsSafeRelativePath(relative)) continue;
    const std::u16string full = NormalizePath(JoinPath(dir, relative));
    if (EqualsIgnoringCase(full, self)) continue;  // The running file goes at restart or by the clean-up.
    DeleteFileOrEmptyDir(full);
    folders.AddParentsOf(full);
  }
  // The manifest is deleted by name because the list need not contain it, and before the folder
  // pass because a folder that still holds it is not empty.
  DeleteFileW(manifest.c_str());
  folders.RemoveEmpty();
}

// Removes the two program files that are still in use once the uninstalling process has ended.
void StartDeferredCleanup(const std::u16string& dir, const std::u16string& exe) {
  char16_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small. The
  // full path is built from it so that PowerShell is not looked up through the search path.
  if (length == 0 || length >= MAX_PATH) return;
  const std::u16string program =
      JoinPath(JoinPath(JoinPath(system, u"WindowsPowerShell"), u"v1.0"), u"powershell.exe");
  const std::uint32_t parent = CurrentSetupOptions().parentPid;
  // When a setup process started this one, the clean-up waits for that process, since it may run
  // the same program file and outlive this one.
  const std::uint32_t waitFor = parent != 0 ? parent : GetCurrentProcessId();
  // The script waits for the process, pauses 300 ms, removes the two files and then tries the
  // folder. Delete with $false is not recursive and throws on a folder that still has content, so
  // remaining user files survive and the empty catch swallows the error.
  const std::u16string script =
      u"Wait-Process -Id " + Utf8ToWide(std::to_string(waitFor)) +
      u" -ErrorAction SilentlyContinue; Start-Sleep -Milliseconds 300; Remove-Item -LiteralPath " +
      QuotePowerShellLiteral(exe) + u"," + QuotePowerShellLiteral(JoinPath(dir, u"Uninstall.exe")) +
      u" -Force -ErrorAction SilentlyContinue; try { [System.IO.Directory]::Delete(" + QuotePowerShellLiteral(dir) +
      u", $false) } catch {}";
  // Not const, because CreateProcessW may write into the command-line buffer.
  std::u16string commandLine =
      u"\"" + program + u"\" -NoProfile -NonInteractive -WindowStyle Hidden -Command \"" + script + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                     nullptr, nullptr, &startup, &info)) {
    // Closing the handles does not end the clean-up process; it goes on after this one exits.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

}  // namespace

bool UninstallAll(std::u16string*) {
  // The folder is resolved once, before DeleteInstallRegistration removes the stored
  // InstallLocation, and the later steps use this copy.
  const std::u16string dir = TrimTrailingSeparators(NormalizePath(GetDefaultInstallDir()));
  const std::u16string exe = JoinPath(dir, u"Brindle.exe");
  // The program removes its own service, so this has to run while its file still exists.
  if (PathExists(exe)) RunProcessAndWait(exe, u"\"" + exe + u"\" --uninstall-service", CurrentSetupOptions().removeServiceWaitMs);
  StopRunningInstances();
  RemoveFirewallRules();
  DeleteShortcut(FOLDERID_CommonPrograms);
  DeleteShortcut(FOLDERID_PublicDesktop);
  DeleteShortcut(FOLDERID_Desktop);
  UpdateMachinePath(dir, false);
  DeleteInstallRegistration();
  // An empty, relative or drive-root path would aim the deletions at files that are not the
  // install's, so then only the steps above apply.
  if (!dir.empty() && IsAbsolutePath(dir) && !IsDriveRoot(dir) && IsDirectory(dir)) {
    RemoveInstalledFiles(dir);
    // A null destination schedules deletion at the next restart. This covers the case where the
    // PowerShell clean-up cannot start or remove the files, and these are entries that
    // CancelPendingDeletions takes back on a reinstall.
    MoveFileExW(exe.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(JoinPath(dir, u"Uninstall.exe").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    StartDeferredCleanup(dir, exe);
  }
  return true;
}

}  // namespace brindle
