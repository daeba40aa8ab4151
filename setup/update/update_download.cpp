/*
 * DownloadAndApplyUpdate leads an update through its phases: it asks the mirrors in turn until one
 * delivers the file, checks the hash and then takes one of two ways. A setup package is started
 * itself once its signer matches. A portable package is unpacked, searched for links and checked
 * by the signer of the program inside, after which a copy of the running program is started as
 * helper with the folders to work on. Both ways end in WaitForInstaller, which takes over the
 * process handle and turns the exit code into the result.
 */
#include "setup/update/update_download.h"

#include <optional>
#include <vector>

#include "foundation/dir_entry.h"
#include "foundation/file_system.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "setup/update/authenticode.h"
#include "setup/update/file_name_component.h"
#include "setup/update/file_sha256.h"
#include "setup/update/http_download_client.h"
#include "setup/update/private_work_folder.h"
#include "setup/update/system_tar.h"
#include "setup/update/update_limits.h"
#include "setup/update/update_version.h"

namespace brindle {
namespace {

constexpr char16_t kUpdaterAgent[] = u"Brindle-Updater/1.0";
constexpr std::uint64_t kMaxPackageBytes = 536870912;  // 512 MiB
constexpr UpdatePhase kPhaseDownload = 0;
constexpr UpdatePhase kPhaseVerify = 1;
constexpr UpdatePhase kPhaseInstall = 2;

// Enough for paths, as Windows file names cannot contain a quote character.
std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

UpdateApplyResult Failure(std::string error) { return UpdateApplyResult{false, std::move(error)}; }

// A detached child without a window in the working folder; its process handle, or empty.
ScopedHandle StartDetached(const std::u16string& program, std::u16string commandLine, const std::u16string& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The command line is taken by value because CreateProcessW may write into it.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                      nullptr, folder.c_str(), &startup, &started)) {
    return ScopedHandle();
  }
  CloseHandle(started.hThread);
  return ScopedHandle(started.hProcess);
}

UpdateApplyResult RunInstallerPackage(const std::u16string& file, const std::u16string& work, bool relaunchPanel,
                                      const std::optional<SignerIdentity>& self, const UpdatePhaseCallback& phase) {
  // Comes before the start, so a package with the wrong signer is deleted without having run.
  if (!PackageMatchesSigner(self, file)) {
    DeleteFileW(file.c_str());
    return Failure("Authenticode signature verification failed");
  }
  if (phase) phase(kPhaseInstall);
  const std::u16string arguments = relaunchPanel ? u"/VERYSILENT --open-panel" : u"/VERYSILENT";
  ScopedHandle process = StartDetached(file, Quoted(file) + u" " + arguments, work);
  if (!process) {
    // CreateProcessW cannot start a program that asks for elevation; the shell can.
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Without this flag the shell returns no process handle, and there would be nothing to wait
    // for.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = u"open";
    execute.lpFile = file.c_str();
    execute.lpParameters = arguments.c_str();
    execute.lpDirectory = work.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
      // ERROR_CANCELLED is what the shell reports when the user declines the elevation prompt.
      return Failure(GetLastError() == ERROR_CANCELLED ? "Update cancelled." : "Failed to launch installer");
    }
    // The handle can be null even on success, for instance when no new process was needed;
    // WaitForInstaller then reports it as unavailable.
    process.reset(execute.hProcess);
  }
  UpdateApplyResult result;
  // The handle is released because WaitForInstaller closes it; keeping it here as well would close
  // it twice.
  result.ok = WaitForInstaller(process.release(), result.error);
  return result;
}

UpdateApplyResult RunPortablePackage(const std::u16string& file, const std::u16string& work, bool relaunchPanel,
                                     int panelPid, const std::optional<SignerIdentity>& self,
                                     const UpdatePhaseCallback& phase) {
  // The process id keeps two running updaters out of each other's folder: process 4120 unpacks
  // into "stage-4120".
  const std::u16string stage = JoinPath(work, u"stage-" + Utf8ToWide(std::to_string(GetCurrentProcessId())));
  std::string error;
  if (!ExtractZipWithTar(file, stage, error)) {
    DeleteFileW(file.c_str());
    DeleteTree(stage);
    return Failure(error);
  }
  // Links in the stage could make the copy write outside the program folder, or read what the
  // package never carried.
  if (TreeHoldsLinks(stage)) {
    DeleteTree(stage);
    DeleteFileW(file.c_str());
    return Failure("Update archive contains links");
  }
  const std::u16string root = FindExtractedAppRoot(stage);
  if (root.empty()) {
    DeleteTree(stage);
    return Failure("Extracted archive does not contain Brindle.exe");
  }
  // A zip carries no Authenticode signature, so the program inside it is checked instead.
  if (!PackageMatchesSigner(self, JoinPath(root, u"Brindle.exe"))) {
    DeleteTree(stage);
    DeleteFileW(file.c_str());
    return Failure("Authenticode signature verification failed");
  }
  if (phase) phase(kPhaseInstall);
  const std::u16string programDir = GetModuleDirectory();
  const std::u16string updater = JoinPath(work, u"Brindle-updater.exe");
  // The helper runs from the working folder because Windows does not let the file of a running
  // program be overwritten. FALSE lets the copy replace a helper left by an earlier update.
  if (!CopyFileW(JoinPath(programDir, u"Brindle.exe").c_str(), updater.c_str(), FALSE)) {
    return Failure("Could not prepare update helper");
  }
  // After the helper's own path come the switch, the unpacked folder, the program folder, 1 or 0
  // for the relaunch and the panel's process id, so the line ends in " 1 4312" for panel 4312 with
  // a relaunch.
  const std::u16string commandLine = Quoted(updater) + u" --apply-update " + Quoted(root) + u" " +
                                     Quoted(programDir) + (relaunchPanel ? u" 1 " : u" 0 ") +
                                     Utf8ToWide(std::to_string(panelPid));
  ScopedHandle process = StartDetached(updater, commandLine, work);
  if (!process) return Failure("Could not launch update helper");
  UpdateApplyResult result;
  result.ok = WaitForInstaller(process.release(), result.error);
  return result;
}

}  // namespace

bool DownloadUpdateFile(const std::u16string& url, const std::u16string& destination, std::string& error,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  return HttpDownloadToFile(url, destination, error, kUpdaterAgent, kMaxPackageBytes, progress);
}

void DownloadProgressThrottle::ReportDownloadProgress(std::uint64_t received, std::uint64_t total) {
  if (!progress_) return;
  const std::uint64_t now = GetTickCount64();
  // A report that comes too early is dropped, unless the count has reached a known total, so the
  // last step gets through. With an unknown total only the interval decides.
  if (now - lastReportMs_ < UpdateLimits().progressIntervalMs && (total == 0 || received < total)) return;
  lastReportMs_ = now;
  // An unknown total reports 0.0 throughout, until the caller sends 1.0 after the download. A body
  // longer than announced is capped: 1200 of 1000 bytes would give 1.2 and becomes 1.0.
  double fraction = total == 0 ? 0.0 : static_cast<double>(received) / static_cast<double>(total);
  if (fraction > 1.0) fraction = 1.0;
  progress_(fraction);
}

UpdateApplyResult DownloadAndApplyUpdate(const UpdateInfo& info, bool relaunchPanel, int panelPid,
                                         const UpdatePhaseCallback& phase, const UpdateProgressCallback& progress) {
  // Tested before the disk or network is touched: without a well-formed hash the package could not
  // be verified later.
  if (info.urls.empty() || !IsSha256Hex(info.sha256)) return Failure("Invalid update metadata");
  std::string error;
  const std::u16string work = GetUpdateTempDirectory(error);
  if (work.empty()) return Failure(error);
  // The version comes from the manifest, so it is made fit for a file name before it becomes part
  // of a path.
  const std::u16string file = JoinPath(work, u"Brindle-" + SanitizeFileNameComponent(Utf8ToWide(info.version)) +
                                                 (info.isSetup ? u"-setup.exe" : u"-portable.zip"));
  if (phase) phase(kPhaseDownload);
  std::string lastError;
  for (const std::string& url : info.urls) {
    // A new throttle for each mirror, so the timing of a failed attempt does not carry over to the
    // next.
    DownloadProgressThrottle throttle(progress);
    std::string mirrorError;
    if (!DownloadUpdateFile(Utf8ToWide(url), file, mirrorError,
                            [&](std::uint64_t received, std::uint64_t total) {
                              throttle.ReportDownloadProgress(received, total);
                            })) {
      // Only the error of the last mirror tried is reported in the end.
      lastError = mirrorError;
      continue;
    }
    if (progress) progress(1.0);
    if (phase) phase(kPhaseVerify);
    // From here on no other mirror is asked, whatever happens.
    const std::string hash = ComputeFileSha256Hex(file);
    // An empty hash means the file could not be read. Both sides are lowercased because the
    // manifest may use capital digits.
    if (hash.empty() || ToLowerAscii(hash) != ToLowerAscii(info.sha256)) {
      DeleteFileW(file.c_str());
      return Failure("SHA-256 verification failed");
    }
    // A signed program pins its publisher; an unsigned one has nothing to pin.
    const std::optional<SignerIdentity> self = ReadTrustedSigner(GetModulePath());
    return info.isSetup ? RunInstallerPackage(file, work, relaunchPanel, self, phase)
                        : RunPortablePackage(file, work, relaunchPanel, panelPid, self, phase);
  }
  return Failure(lastError.empty() ? "All download mirrors failed" : lastError);
}

bool ExtractZipWithTar(const std::u16string& archive, const std::u16string& stage, std::string& error) {
  // Leftovers under the same name would otherwise mix with the new files and could be taken for
  // part of the package.
  DeleteTree(stage);
  // tar does not create its target folder; if that cannot be made, tar is not run and the
  // extraction counts as failed.
  const TarOutcome outcome = CreateDirectories(stage) ? ExtractWithSystemTar(archive, stage, UpdateLimits().tarWaitMs)
                                                      : TarOutcome::kFailed;
  if (outcome == TarOutcome::kNotStarted) error = "Could not launch tar.exe to extract update";
  if (outcome == TarOutcome::kFailed) error = "Failed to extract update archive";
  return outcome == TarOutcome::kExtracted;
}

// Accepts an archive packed with or without a top folder. The stage itself is tried first, then
// "Brindle", then its other direct subfolders; a program two levels down is not found, and the
// result is empty.
std::u16string FindExtractedAppRoot(const std::u16string& stage) {
  const auto holdsProgram = [](const std::u16string& folder) {
    return GetFileAttributesW(JoinPath(folder, u"Brindle.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  if (holdsProgram(stage)) return stage;
  const std::u16string nested = JoinPath(stage, u"Brindle");
  if (holdsProgram(nested)) return nested;
  std::u16string found;
  ForEachEntryInDir(stage, [&](const DirEntry& entry) {
    if (IsDirEntryDirectory(entry) && holdsProgram(entry.fullPath)) {
      found = entry.fullPath;
      return false;
    }
    return true;
  });
  return found;
}

bool TreeHoldsLinks(const std::u16string& root) {
  bool links = false;
  const bool listed = ForEachFileInTreeWhile(root, [&](const DirEntry& entry) {
    links = IsDirEntryReparsePoint(entry);
    return !links;
  });
  // A listing that did not complete counts as holding links, so the caller refuses a tree that
  // could not be read in full.
  return links || !listed;
}

bool WaitForInstaller(HANDLE process, std::string& error) {
  if (process == nullptr) {
    error = "Installer process handle unavailable";
    return false;
  }
  // Owns the handle from here on, so it is closed on each way out.
  ScopedHandle owned(process);
  const bool ended = WaitForSingleObject(process, UpdateLimits().installerWaitMs) == WAIT_OBJECT_0;
  DWORD exitCode = 1;
  GetExitCodeProcess(process, &exitCode);
  // Tested before the exit code, which reads 259 for a process still running. The timeout only
  // gives up the wait; the process is not ended.
  if (!ended) {
    error = "Update installer timed out";
    return false;
  }
  if (exitCode == 0) return true;
  error = "Update installer failed or was cancelled (exit code " + std::to_string(exitCode) + ")";
  return false;
}

}  // namespace brindle
