// Test seam of the display-settings calls: a real server rarely refuses a mode it listed, so a
// test sets the refusal here. Product code never calls the setter.
#pragma once

#include "platform/base/windef.h"

namespace user32_seam {

// The next ChangeDisplaySettingsExW that would change a display answers `result` (a
// DISP_CHANGE_* code) and changes nothing: the X back end turns the changed displays off as for
// any change, is refused the new layout and puts the old one back. DISP_CHANGE_SUCCESSFUL clears
// a pending failure.
void FailNextDisplayApply(LONG result);
// Called before each change: the failure to answer, or DISP_CHANGE_SUCCESSFUL.
LONG TakeDisplayApplyFailure();

}  // namespace user32_seam
