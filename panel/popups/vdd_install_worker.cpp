/*
 * Runs the installation on the worker thread and hands its phases and its result to the panel as
 * posted messages, so that this thread touches no panel state itself.
 */
#include "panel/popups/vdd_install_worker.h"

#include <memory>
#include <mutex>

#include "panel/window/panel_messages.h"

namespace brindle {
namespace {

std::mutex installerLock;
VddInstaller& TestInstaller() {
  static VddInstaller installer;  // guarded by installerLock
  return installer;
}

VddInstaller CurrentInstaller() {
  // Returns a copy, so the lock is not held while the installation runs.
  std::lock_guard hold(installerLock);
  return TestInstaller();
}

}  // namespace

void SetVddInstallerForTesting(VddInstaller installer) {
  std::lock_guard hold(installerLock);
  TestInstaller() = std::move(installer);
}

void PostVddPhase(HWND panel, const std::string& phase) {
  const WPARAM number = phase == "downloading" ? 0 : phase == "verifying" ? 1 : 2;
  PostMessageW(panel, kDriverPhaseMessage, number, 0);
}

void VddInstallWorker(VddInstallJob job) {
  const VddPhaseCallback phase = [panel = job.panel](const std::string& text) { PostVddPhase(panel, text); };
  const VddInstaller installer = CurrentInstaller();
  auto result = std::make_unique<VddInstallResult>(installer ? installer(job.dialog, phase)
                                                             : InstallVddElevated(job.dialog, phase));
  // Ownership passes to the receiver only with a successful post; otherwise the unique_ptr still
  // frees the result.
  if (PostMessageW(job.panel, kDriverResultMessage, 0, reinterpret_cast<LPARAM>(result.get()))) result.release();
}

}  // namespace brindle
