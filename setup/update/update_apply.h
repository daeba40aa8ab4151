// What the update manager hands to the download-and-install step and hears back from it.
#pragma once

#include <functional>
#include <string>

#include "setup/update/update_manifest.h"

namespace brindle {

// 0 downloading, 1 verifying, 2 installing.
using UpdatePhase = int;

struct UpdateApplyResult {
  bool ok = false;
  std::string error;
};

using UpdatePhaseCallback = std::function<void(UpdatePhase)>;
using UpdateProgressCallback = std::function<void(double fraction)>;

// Downloads, verifies and installs `info`; runs on the manager's apply thread.
using UpdateApplier = std::function<UpdateApplyResult(const UpdateInfo& info, bool relaunchPanel, int panelPid,
                                                      const UpdatePhaseCallback& phase,
                                                      const UpdateProgressCallback& progress)>;

}  // namespace brindle
