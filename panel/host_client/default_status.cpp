/*
 * Fills the parts of a status known without the host, so a failed fetch still yields a usable
 * snapshot with ok false.
 */
#include "foundation/ui_strings.h"
#include "foundation/system/device_identity.h"
#include "panel/host_client/panel_records.h"
#include "panel/host_client/panel_host_client.h"

namespace brindle {

PanelStatus DefaultPanelStatus() {
  PanelStatus status;
  status.remoteUnlock = QueryServiceInstalled();
  status.language = DetectSystemLanguage();
  status.deviceType = GetPlatformRole();
  return status;
}

}  // namespace brindle
