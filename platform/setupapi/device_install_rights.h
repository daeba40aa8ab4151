// Who may change the machine's devices: an elevated process or LocalSystem, as Windows asks of
// device and driver installation.
#pragma once

namespace brindle::platform {

bool MayInstallDevices();

}  // namespace brindle::platform
