/*
 * Fills the manager's service slots for real use. The check passes no manifest address, so
 * CheckUpdateManifest uses the default one. The version is read once, when the services are built,
 * not at each check.
 */
#include "setup/update/update_services.h"

#include "foundation/file_version.h"
#include "platform/windows.h"
#include "setup/update/update_download.h"
#include "setup/update/update_manifest.h"

namespace brindle {

UpdateManagerServices ProductUpdateServices() {
  return UpdateManagerServices{
      .check = [](const std::string& uiLanguage, bool force,
                  const std::string& skipped) { return CheckUpdateManifest(uiLanguage, force, skipped); },
      .apply = DownloadAndApplyUpdate,
      .tickCountMs = [] { return static_cast<std::uint64_t>(GetTickCount64()); },
      .currentVersion = GetFileVersionString()};
}

std::shared_ptr<UpdateManager> CreateUpdateManager() { return CreateUpdateManager(ProductUpdateServices()); }

}  // namespace brindle
