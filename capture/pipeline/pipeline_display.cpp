/*
 * Looks the current display up by id in a fresh list and replaces the stored entry; when the id is
 * not listed, the old entry stays and no callback runs.
 */
#include "capture/displays/display_list.h"
#include "capture/pipeline/pipeline_state.h"

namespace brindle {

void RefreshPipelineDisplay(CaptureWorkerContext& context) {
  DisplayInfo& current = context.shared.currentDisplay;
  if (current.targetWindow != nullptr) return;
  const auto& enumerate = context.environment.enumerateDisplays;
  const std::vector<DisplayInfo> displays = enumerate ? enumerate() : EnumerateDisplays();
  for (const DisplayInfo& display : displays) {
    if (display.id != current.id) continue;
    // This must be a copy, because the assignment overwrites the old rectangle, whereas `after`
    // can refer to the new one.
    const RECT before = current.desktopRect;
    current = display;
    const RECT& after = current.desktopRect;
    const bool moved = before.left != after.left || before.top != after.top || before.right != after.right ||
                       before.bottom != after.bottom;
    if (moved && context.arguments.callbacks.displayRectChanged) context.arguments.callbacks.displayRectChanged(after);
    return;
  }
}

}  // namespace brindle
