#include "host/display_mode_restore.h"

#include "capture/display_modes/display_modes.h"

namespace brindle {

bool RestoreAllDisplayModes(const CaptureTargetList& captureTargets) {
  bool restored = true;
  for (const DisplayInfo& display : captureTargets()) restored = RestoreDisplayMode(display) && restored;
  return restored;
}

}  // namespace brindle
