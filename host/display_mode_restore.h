// Puts back the physical display modes that remote users changed: 3 s after the last session
// ends (the maintenance loop) and at host stop.
#pragma once

#include "session/session_routes.h"

namespace brindle {

// RestoreDisplayMode for every display of the current list; true when every one succeeded.
bool RestoreAllDisplayModes(const CaptureTargetList& captureTargets);

}  // namespace brindle
