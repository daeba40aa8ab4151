// Who created an event or mutex, for the owner GetSecurityInfo reports.
#pragma once

#include <optional>

#include "platform/base/win_types.h"

namespace brindle::platform {

struct SyncObjectCreator {
  bool localSystem = false;
  bool elevated = false;
};

// Nothing (ERROR_INVALID_HANDLE) for a handle that is no event or mutex.
std::optional<SyncObjectCreator> SyncObjectCreatorOf(HANDLE handle);

}  // namespace brindle::platform
