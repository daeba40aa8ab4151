/*
 * Installs the program in two phases. The first resolves a payload folder, brings it into a
 * staging folder and checks it there, leaving the target untouched. The second stops running
 * copies, copies the staged files into the target, drops files left from the previous install and
 * then registers the result with Windows. A StagingFolder object owns the temporary copy, and a
 * PayloadCopy carries the destination, the error text and the copied paths between the steps.
 * Nothing is rolled back when the second phase fails.
 */
#include "setup/install/install_to.h"

#include <optional>
#include <set>

#include "foundation/dir_entry.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/path_normalization.h"
#include "foundation/install_directory_security.h"
#include "foundation/process_utilities.h"
#include "foundation/system/firewall_rules.h"
#include "foundation/text.h"
#include "platform/shell32/shlobj.h"
#include "platform/windows.h"
#include "setup/install/emptied_folders.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_manifest.h"
#include "setup/install/install_registration.h"
#include "setup/install/install_sleep.h"
#include "setup/install/machine_path.h"
#include "setup/install/pending_deletions.h"
#include "setup/install/running_instances.h"
#include "setup/install/shortcut.h"
#include "setup/payload/installer_payload.h"
#include "setup/setup_options.h"
#include "setup/update/authenticode.h"

namespace brindle {

namespace {

// A file that stays busy costs 12 tries with a pause after each, 12 * 250 = 3000 ms, before the
// copy gives up.
constexpr int kCopyAttempts = 12;
constexpr std::uint32_t kCopyRetryMs = 250;

// Deletes the extracted staging folder on every way out.
class StagingFolder {
 public:
  // An empty path means there is nothing to delete, either because no staging folder was made or
  // because InstallTo already removed it.
  ~StagingFolder() {
    if (!path.empty()) DeleteTree(path);
  }
  std::u16string path;
};

bool Fail(std::u16string* error, std::u16string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

bool CopyOneFile(const DirEntry& entry, const std::u16string& dest, PayloadCopy& copy) {
  // Creating the parent here means a file does not depend on the walk having visited its folder
  // first.
  CreateDirectories(ParentPath(dest));
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // FALSE lets the copy overwrite an existing file, which an install over an older one needs.
    if (CopyFileW(entry.fullPath.c_str(), dest.c_str(), FALSE)) {
      copy.copied.push_back(entry.relativePath);
      return true;
    }
    InstallSleep(kCopyRetryMs);
  }
  copy.error = u"Could not copy " + entry.relativePath + u" (file in use).";
  copy.ok = false;
  return false;
}

// A root that is the target or lies inside it, or holds it, would copy a folder into itself.
bool Overlaps(const std::u16string& root, const std::u16string& target) {
  const std::u16string a = GetCanonicalPathNoTrailing(root);
  const std::u16string b = GetCanonicalPathNoTrailing(target);
  if (a.empty() || b.empty()) return false;
  const auto inside = [](const std::u16string& outer, const std::u16string& inner) {
    // A shared prefix is not enough: "C:\App" is a prefix of "C:\App2" but does not hold it. The
    // character after the prefix must be a backslash, unless the outer path ends in one itself, as
    // a drive root does.
    return inner.size() >= outer.size() && EqualsIgnoringCase(inner.substr(0, outer.size()), outer) &&
           (inner.size() == outer.size() || inner[outer.size()] == u'\\' || outer.back() == u'\\');
  };
  return inside(a, b);
}

// A signed setup program installs only programs of its own publisher.
bool PayloadSignedLikeSetup(const std::u16string& root) {
  const SetupOptions& options = CurrentSetupOptions();
  const std::u16string setup = options.setupExe.empty() ? GetModulePath() : options.setupExe;
  const std::optional<SignerIdentity> signer = ReadTrustedSigner(setup);
  // Without a trusted signer on the setup program there is no publisher to compare with, so the
  // payload is accepted without this check.
  if (!signer) return true;
  for (const char16_t* name : {u"Brindle.exe", u"brindle.com"}) {
    const std::u16string program = JoinPath(root, name);
    // Only brindle.com may be absent; a missing Brindle.exe still goes to the signature
    // comparison.
    if (!PathExists(program) && std::u16string_view(name) == u"brindle.com") continue;
    if (!PackageMatchesSigner(signer, program)) return false;
  }
  return true;
}

// Files the old manifest lists that the new install did not copy, then their emptied folders.
void RemoveStaleFiles(const std::u16string& target, const std::vector<std::u16string>& old,
                      const std::vector<std::u16string>& copied) {
  // Old and new paths are compared by their ManifestPathKey, not by their raw text.
  std::set<std::u16string> kept;
  for (const std::u16string& relative : copied) kept.insert(ManifestPathKey(relative));
  EmptiedFolders folders(target);
  for (const std::u16string& relative : old) {
    // The manifest is read from disk, so an entry that fails the path check is skipped rather than
    // joined to the target and deleted.
    if (!IsSafeRelativePath(relative) || kept.contains(ManifestPathKey(relative))) continue;
    const std::u16string full = NormalizePath(JoinPath(target, relative));
    DeleteFileOrEmptyDir(full);
    // Parent folders are only noted here and removed after the loop, when the stale files in them
    // are gone.
    folders.AddParentsOf(full);
  }
  folders.RemoveEmpty();
}

// Runs the freshly installed program with a service switch and takes exit code 0 as success. With
// remoteUnlock off, a service left by an earlier install is removed; if there is none, nothing
// runs.
bool SetUpUnlockService(const std::u16string& exe, bool remoteUnlock, std::u16string* error) {
  const std::u16string quoted = u"\"" + exe + u"\"";
  if (remoteUnlock) {
    // Starts at 1, so a process that could not be run is not reported as code 0 unless the call
    // itself stores that.
    std::uint32_t code = 1;
    const std::uint32_t waitMs = CurrentSetupOptions().installServiceWaitMs;
    if (!RunProcessAndWait(exe, quoted + u" --install-service", waitMs, &code) || code != 0) {
      return Fail(error, u"Could not install or start the Remote Unlock service (code " +
                             Utf8ToWide(std::to_string(code)) + u").");
    }
  } else if (IsUnlockServiceInstalled()) {
    std::uint32_t code = 1;
    const std::uint32_t waitMs = CurrentSetupOptions().removeServiceWaitMs;
    if (!RunProcessAndWait(exe, quoted + u" --uninstall-service", waitMs, &code) || code != 0) {
      return Fail(error, u"Could not remove the existing Remote Unlock service (code " +
                             Utf8ToWide(std::to_string(code)) + u").");
    }
  }
  return true;
}

}  // namespace

bool CopyPayloadTree(std::u16string_view payloadRoot, PayloadCopy& copy) {
  return ForEachFileInTreeWhile(payloadRoot, [&copy](const DirEntry& entry) {
    // This test comes before the directory test because a junction is a directory too and would
    // otherwise be created as a plain folder.
    if (IsDirEntryReparsePoint(entry)) {
      copy.error = u"Refusing to copy symlink/reparse point from payload.";
      copy.ok = false;
      return false;
    }
    const std::u16string dest = JoinPath(copy.installFolder, entry.relativePath);
    if (IsDirEntryDirectory(entry)) {
      CreateDirectories(dest);
      return true;
    }
    return CopyOneFile(entry, dest, copy);
  });
}

bool InstallTo(std::u16string_view folder, bool remoteUnlock, bool desktopShortcut, std::u16string* error) {
  const std::u16string target = TrimTrailingSeparators(NormalizePath(folder));
  if (!ValidateInstallFolder(target, error)) return false;
  const SetupOptions& options = CurrentSetupOptions();
  StagingFolder staging;
  std::u16string root;
  if (!options.setupExe.empty()) {
    std::u16string extractError;
    // From here staging owns the extracted folder, so each later return also deletes it.
    if (!ExtractInstallerPayload(options.setupExe, &staging.path, &extractError)) return Fail(error, extractError);
    root = staging.path;
  } else {
    root = options.payloadDir.empty() ? GetModuleDirectory() : options.payloadDir;
  }
  if (IsReparsePoint(root)) return Fail(error, u"Refusing to install from a symlinked staging directory.");
  // The payload may sit one level down: with "D:\out\Brindle\Brindle.exe" present, a root of
  // "D:\out" becomes "D:\out\Brindle". The new root is a different path, so the link test is
  // repeated on it.
  const std::u16string nested = JoinPath(root, u"Brindle");
  if (IsDirectory(nested) && IsRegularFile(JoinPath(nested, u"Brindle.exe"))) root = nested;
  if (IsReparsePoint(root) || !IsRegularFile(JoinPath(root, u"Brindle.exe"))) {
    return Fail(error, u"Installer payload directory does not contain Brindle.exe.");
  }
  if (Overlaps(root, target)) return Fail(error, u"Cannot install into the installer's own folder.");
  // A payload folder may be changed by others while setup reads it: what is checked and installed
  // is a copy in a folder nobody else can change.
  if (staging.path.empty()) {
    if (!CreatePayloadStagingFolder(&staging.path, error)) return false;
    PayloadCopy snapshot{.installFolder = staging.path};
    if (!CopyPayloadTree(root, snapshot) || !snapshot.ok) {
      return Fail(error, snapshot.error.empty() ? std::u16string(u"Could not enumerate payload directory.") : snapshot.error);
    }
    root = staging.path;
  }
  // The check reads the same staged files that are copied below. It runs before anything is
  // stopped, so a rejected payload leaves the existing install running and unchanged.
  if (!PayloadSignedLikeSetup(root)) return Fail(error, u"Installer payload signature verification failed.");

  StopRunningInstances();
  if (!CreateDirectories(target) || IsReparsePoint(target)) return Fail(error, u"Could not create install directory.");
  // The folder is secured before the first file is written into it.
  if (!SecureInstallDirectory(target, error)) return false;
  const std::u16string manifest = JoinPath(target, kInstallManifestName);
  // The old list must be read now, because WriteInstallManifest later writes to the same path.
  const std::vector<std::u16string> old =
      IsRegularFile(manifest) ? ReadInstallManifest(manifest) : std::vector<std::u16string>{};
  PayloadCopy copy{.installFolder = target};
  const bool walked = CopyPayloadTree(root, copy);
  if (!walked || !copy.ok) {
    return Fail(error, copy.error.empty() ? std::u16string(u"Could not enumerate payload directory.") : copy.error);
  }
  // The destructor would delete the folder too, but only after the service step has finished;
  // clearing the path keeps it from deleting twice.
  DeleteTree(staging.path);
  staging.path.clear();
  // The manifest lists itself, so the stale-file pass keeps it and an uninstall removes it with
  // the rest.
  copy.copied.emplace_back(kInstallManifestName);
  // An uninstall before this install may have scheduled the same files for deletion at restart.
  CancelPendingDeletions(target, copy.copied);
  // Stale files go before the new manifest is written; if setup is interrupted here, the old
  // manifest still names them.
  if (!old.empty()) RemoveStaleFiles(target, old, copy.copied);
  WriteInstallManifest(manifest, copy.copied);

  const std::u16string exe = JoinPath(target, u"Brindle.exe");
  EnsureFirewallRules(exe);
  CreateShortcut(FOLDERID_CommonPrograms, exe);
  if (desktopShortcut) CreateShortcut(FOLDERID_PublicDesktop, exe);
  UpdateMachinePath(target, true);
  WriteInstallRegistration(target, options.setupVersion);
  // The service comes last because it is set up by running the installed program. A failure here
  // returns false although the files, shortcuts and registry entries are already in place.
  return SetUpUnlockService(exe, remoteUnlock, error);
}

}  // namespace brindle
