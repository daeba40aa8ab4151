/*
 * Keeps one pending failure for tests; the atomic exchange hands it to a single taker and resets
 * it to success.
 */
#include "platform/user32/display_settings_fault_seam.h"

#include <atomic>

#include "platform/user32/winuser_display_settings.h"

namespace user32_seam {
namespace {

std::atomic<LONG> pendingFailure{DISP_CHANGE_SUCCESSFUL};

}  // namespace

void FailNextDisplayApply(LONG result) { pendingFailure = result; }

LONG TakeDisplayApplyFailure() { return pendingFailure.exchange(DISP_CHANGE_SUCCESSFUL); }

}  // namespace user32_seam
