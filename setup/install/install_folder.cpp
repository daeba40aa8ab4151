/*
 * Finds the install folder from the registry or Program Files and judges a folder the user picked.
 * Both registry lookups take their hives from InstallLocationRoots, so an elevated process neither
 * proposes a folder named only in HKCU nor counts it as registered.
 */
#include "setup/install/install_folder.h"

#include <vector>

#include "foundation/file_system.h"
#include "foundation/known_folder.h"
#include "foundation/path.h"
#include "foundation/path_identity.h"
#include "foundation/path_normalization.h"
#include "foundation/process_utilities.h"
#include "platform/windows.h"
#include "setup/update/installed_copy.h"

namespace brindle {

namespace {

// The hives whose "InstallLocation" counts for this process.
std::vector<HKEY> InstallLocationRoots() {
  if (IsProcessElevated()) return {HKEY_LOCAL_MACHINE};
  return {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
}

bool Fail(std::u16string* error, std::u16string_view text) {
  // Callers that need no message may pass null.
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

std::u16string GetDefaultInstallDir() {
  for (HKEY root : InstallLocationRoots()) {
    std::u16string location = ReadInstallLocation(root, kAppRegistryKey);
    if (!location.empty()) return location;
  }
  const std::optional<std::u16string> programFiles = KnownFolderPath(FOLDERID_ProgramFiles);
  return programFiles ? JoinPath(*programFiles, u"Brindle") : u"C:\\Program Files\\Brindle";
}

bool IsRegisteredInstallLocation(std::u16string_view folder) {
  const std::u16string canonical = GetCanonicalPathNoTrailing(folder);
  // Without this, a folder and a registered location that both gave an empty canonical path would
  // compare as equal.
  if (canonical.empty()) return false;
  for (HKEY root : InstallLocationRoots()) {
    const std::u16string location = ReadInstallLocation(root, kAppRegistryKey);
    if (!location.empty() && EqualsIgnoringCase(GetCanonicalPathNoTrailing(location), canonical)) return true;
  }
  return false;
}

bool ValidateInstallFolder(std::u16string_view folder, std::u16string* error) {
  if (folder.empty() || !IsAbsolutePath(folder)) return Fail(error, u"Please choose a valid absolute install folder.");
  const std::u16string normalized = NormalizePath(folder);
  if (IsDriveRoot(normalized)) return Fail(error, u"Cannot install directly into a drive root.");
  // A folder that does not exist yet is accepted; nothing is created here.
  if (!PathExists(normalized)) return true;
  if (!IsDirectory(normalized)) return Fail(error, u"Selected path is not a folder.");
  // The registry exception lets an install go over the existing copy, while a folder holding other
  // files is refused.
  if (IsDirectoryEmpty(normalized) || IsRegisteredInstallLocation(normalized)) return true;
  return Fail(error, u"Selected folder is not empty. Choose an empty folder or the existing Brindle folder.");
}

}  // namespace brindle
