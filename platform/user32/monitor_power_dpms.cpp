/*
 * Looks up the console display's shared X connection, checks it for DPMS and forces one of three
 * levels on it, returning false at the first check that fails.
 */
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <string>

#include "platform/user32/monitor_power_backend.h"
#include "platform/x11/x_connection.h"

namespace brindle::platform {

bool ForceMonitorPower(MonitorPower level) {
  const std::string name = x11::ConsoleDisplayName();
  if (name.empty()) return false;
  Display* display = x11::SharedDisplay(name);
  if (display == nullptr) return false;
  x11::SharedDisplayLock lock(display);
  int eventBase = 0, errorBase = 0;
  if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return false;
  const CARD16 mode = level == MonitorPower::kOn ? DPMSModeOn : level == MonitorPower::kLow ? DPMSModeStandby : DPMSModeOff;
  DPMSForceLevel(display, mode);
  // Xlib buffers requests, so without the flush the level might not change until later traffic on
  // this connection.
  XFlush(display);
  return true;
}

}  // namespace brindle::platform
