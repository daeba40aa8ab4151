// The virtual display driver's package, fetched and proven before anything installs it: the
// release's archive is downloaded into the private folder "BrindleVDD", checked against its
// SHA-256, unpacked with tar.exe into a staging folder, and the driver's DLL and catalog, which
// must lie beside its INF, must carry trusted signatures. Blocks the caller.
#pragma once

#include <functional>
#include <string>

#include "foundation/dir_entry.h"

namespace brindle {

struct VddStageResult {
  std::u16string stagingFolder;
  std::u16string infFolder;
  std::string error;
  bool staged = false;
};

// Receives "downloading" and "verifying" (and, from the elevated install, "installing").
using VddPhaseCallback = std::function<void(const std::string& phase)>;

// `prefix` names the staging folder with the process id ("stage-silent-" in process, "stage-" for
// the elevated install). `manifestUrl` empty: the default update manifest.
VddStageResult DownloadAndStageVdd(const std::u16string& prefix, const VddPhaseCallback& phase,
                                   const std::u16string& manifestUrl = {});

// Depth first, without entering links; the visitor returns false to stop. False when a listing
// failed with an error other than "not found" or "no more files".
bool FindFileRecursive(const std::u16string& root, const std::function<bool(const DirEntry&)>& visitor);

}  // namespace brindle
