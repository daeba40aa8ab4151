// One display as the status and display routes return it.
#pragma once

#include "capture/displays/display_info.h"
#include "foundation/json_value.h"

namespace brindle {

// Sets "id", "name", "width" and "height" (DIPs), "pixelWidth", "pixelHeight", "refreshRate",
// "primary", "isVirtual", "canRestore", "gpu" and "hdr" on `object`, in that order.
void WriteDisplayJson(JsonRef object, const DisplayInfo& display);

}  // namespace brindle
