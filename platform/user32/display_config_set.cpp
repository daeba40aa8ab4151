// SetDisplayConfig's two topology changes over the display-settings back end: extend a mirrored
// desktop, and turn off the sources of paths a caller marked inactive.
#include <algorithm>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/user32/display_settings_backend.h"
#include "platform/user32/display_settings_fault_seam.h"
#include "platform/user32/display_topology.h"
#include "platform/user32/winuser_display_settings.h"

using namespace brindle::platform;

namespace {

constexpr LONG kGenFailure = ERROR_GEN_FAILURE;

// Reduces each back-end or injected failure to one Windows error. The pending test failure is
// taken before the empty check, so it is used up even by a call with nothing to change.
LONG Apply(const std::vector<OutputChange>& changes) {
  if (user32_seam::TakeDisplayApplyFailure() != DISP_CHANGE_SUCCESSFUL) return kGenFailure;
  if (changes.empty()) return ERROR_SUCCESS;
  return ApplyOutputChanges(changes) ? ERROR_SUCCESS : kGenFailure;
}

// Callers index modes with current, so this test must come first: current is -1 while an output is
// off.
bool Lit(const DisplayOutput& output) { return output.attached && output.current >= 0; }

// Of the lit displays that show one place, the primary (else the first) keeps it; the others move
// to the right edge of the desktop, one after another.
std::vector<OutputChange> ExtendChanges() {
  const std::vector<DisplayOutput> outputs = ReadDisplayOutputs();
  // Starting at 0 keeps the edge from going negative when the lit displays all lie left of the
  // origin.
  LONG edge = 0;
  for (const DisplayOutput& output : outputs) {
    if (Lit(output)) edge = std::max<LONG>(edge, output.x + static_cast<LONG>(output.modes[output.current].width));
  }
  // Displays count as mirrored when their top-left corners are equal, whatever their sizes. The
  // result points into outputs, which lets the loop below recognise the keeper by its address.
  const auto keeper = [&](const DisplayOutput& output) -> const DisplayOutput* {
    const DisplayOutput* first = nullptr;
    for (const DisplayOutput& other : outputs) {
      if (!Lit(other) || other.x != output.x || other.y != output.y) continue;
      if (other.primary) return &other;
      if (first == nullptr) first = &other;
    }
    return first;
  };
  std::vector<OutputChange> changes;
  // With three 1920-wide displays at 0,0 the edge starts at 1920. The primary stays, the next
  // display goes to x 1920 and the last to x 3840. Mode and orientation are kept, and y becomes 0.
  for (const DisplayOutput& output : outputs) {
    if (!Lit(output) || keeper(output) == &output) continue;
    changes.push_back(OutputChange{output.gdiName, false, output.current, edge, 0, output.orientation});
    edge += static_cast<LONG>(output.modes[output.current].width);
  }
  return changes;
}

}  // namespace

LONG SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray, UINT32 numModeInfoArrayElements,
                      DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags) {
  if (!(flags & SDC_APPLY)) return ERROR_INVALID_PARAMETER;
  if (flags & SDC_TOPOLOGY_EXTEND) {
    // Extending works out its own layout, so supplied paths or modes are refused rather than
    // ignored.
    if (numPathArrayElements != 0 || pathArray != nullptr || numModeInfoArrayElements != 0 ||
        modeInfoArray != nullptr || (flags & SDC_USE_SUPPLIED_DISPLAY_CONFIG)) {
      return ERROR_INVALID_PARAMETER;
    }
    return Apply(ExtendChanges());
  }
  if (!(flags & SDC_USE_SUPPLIED_DISPLAY_CONFIG) || numPathArrayElements == 0 || pathArray == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const DisplayTopology topology = CurrentDisplayTopology();
  std::vector<OutputChange> changes;
  for (UINT32 i = 0; i < numPathArrayElements; ++i) {
    const DISPLAYCONFIG_PATH_INFO& path = pathArray[i];
    // Active paths are passed over: neither their position nor their mode is applied. If no path
    // is inactive, the list stays empty and Apply reports success.
    if (path.flags & DISPLAYCONFIG_PATH_ACTIVE) continue;
    // The id indexes a topology read in this call. A bad one returns before Apply, so earlier
    // entries of the array have had no effect yet.
    if (path.sourceInfo.id >= topology.paths.size()) return ERROR_INVALID_PARAMETER;
    OutputChange change;
    change.gdiName = topology.paths[path.sourceInfo.id].sourceName;
    change.detach = true;
    changes.push_back(change);
  }
  return Apply(changes);
}
