// The owner of a service control handle, closed with CloseServiceHandle when non-null.
#pragma once

#include "platform/advapi32/winsvc.h"
#include "platform/base/unique_resource.h"

namespace brindle {

using ScopedServiceHandle = platform::UniqueResource<void, &CloseServiceHandle>;

}  // namespace brindle
