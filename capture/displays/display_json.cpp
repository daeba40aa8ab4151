/*
 * Writes one display record as JSON members, adding two facts looked up at call time: whether the
 * device is virtual and whether its mode can be restored.
 */
#include "capture/displays/display_json.h"

#include "capture/display_modes/display_modes.h"
#include "capture/virtual_display/virtual_display_devices.h"

namespace brindle {

void WriteDisplayJson(JsonRef object, const DisplayInfo& display) {
  const RECT& rect = display.desktopRect;
  const int dpi = static_cast<int>(display.dpi);
  const bool isVirtual = IsVirtualDisplayDevice(display.gdiName);
  SetJsonStringMember(object, "id", display.id);
  SetJsonStringMember(object, "name", isVirtual ? std::string("Virtual Display") : display.id);
  // From physical pixels to units of 1/96 inch, rounded to nearest: 3840 pixels at 144 DPI give
  // 3840 x 96 / 144 = 2560.
  SetJsonIntMember(object, "width", MulDiv(rect.right - rect.left, 96, dpi));
  SetJsonIntMember(object, "height", MulDiv(rect.bottom - rect.top, 96, dpi));
  SetJsonIntMember(object, "pixelWidth", rect.right - rect.left);
  SetJsonIntMember(object, "pixelHeight", rect.bottom - rect.top);
  SetJsonIntMember(object, "refreshRate", static_cast<std::int32_t>(display.refreshRate));
  SetJsonBoolMember(object, "primary", display.primary);
  SetJsonBoolMember(object, "isVirtual", isVirtual);
  // The saved record and current mode are not read for a virtual display.
  SetJsonBoolMember(object, "canRestore", !isVirtual && CanRestoreDisplayMode(display));
  SetJsonStringMember(object, "gpu", display.gpu);
  SetJsonBoolMember(object, "hdr", display.hdr);
}

}  // namespace brindle
