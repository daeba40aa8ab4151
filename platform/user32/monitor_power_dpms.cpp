#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include "platform/user32/monitor_power_backend.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {

bool ForceMonitorPower(MonitorPower level) {
  Display* display = x11::SharedDisplay(x11::ConsoleDisplayName());
  if (display == nullptr) return false;
  x11::SharedDisplayLock lock(display);
  int eventBase = 0, errorBase = 0;
  if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return false;
  const CARD16 mode = level == MonitorPower::kOn ? DPMSModeOn : level == MonitorPower::kLow ? DPMSModeStandby : DPMSModeOff;
  DPMSForceLevel(display, mode);
  XFlush(display);
  return true;
}

}  // namespace brindle::platform
