// Downloading, proving and handing over an update: the installer package runs silently; the
// portable archive is unpacked with the system's tar.exe and a copy of the running program,
// "Brindle-updater.exe", replaces the program in its "--apply-update" mode (apply_update.h).
// Everything blocks the calling thread (the manager's apply thread) and calls back on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/windows.h"
#include "setup/update/update_apply.h"
#include "setup/update/update_manifest.h"

namespace brindle {

UpdateApplyResult DownloadAndApplyUpdate(const UpdateInfo& info, bool relaunchPanel, int panelPid,
                                         const UpdatePhaseCallback& phase, const UpdateProgressCallback& progress);

// HttpDownloadToFile with the updater's User-Agent and a 512 MiB cap.
bool DownloadUpdateFile(const std::u16string& url, const std::u16string& destination, std::string& error,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress);

// Forwards download progress at most every 120 ms; the final report of a known length always
// passes. One per mirror.
class DownloadProgressThrottle {
 public:
  explicit DownloadProgressThrottle(UpdateProgressCallback progress) : progress_(std::move(progress)) {}
  void ReportDownloadProgress(std::uint64_t received, std::uint64_t total);

 private:
  UpdateProgressCallback progress_;
  std::uint64_t lastReportMs_ = 0;
};

// Unpacks `archive` into a fresh `stage` with tar.exe of the system folder. A tar still running
// at its limit is ended before the caller deletes or reuses the stage.
bool ExtractZipWithTar(const std::u16string& archive, const std::u16string& stage, std::string& error);
// The stage, its "Brindle" folder or its first direct subfolder holding "Brindle.exe"; else empty.
std::u16string FindExtractedAppRoot(const std::u16string& stage);
// True when anything in the tree is a link or junction (an archive may carry symbolic links).
bool TreeHoldsLinks(const std::u16string& root);
// True when the process ended with exit code 0 in time; takes over (closes) the handle. A process
// still running at the limit is left running.
bool WaitForInstaller(HANDLE process, std::string& error);

}  // namespace brindle
