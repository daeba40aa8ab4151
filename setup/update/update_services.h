// The update manager as the host and the panel create it: the real manifest check, the real
// download and install, the system clock and the program's own version.
#pragma once

#include <memory>

#include "setup/update/update_manager.h"

namespace brindle {

UpdateManagerServices ProductUpdateServices();
std::shared_ptr<UpdateManager> CreateUpdateManager();

}  // namespace brindle
