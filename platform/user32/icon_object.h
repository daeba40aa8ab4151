// The icon behind an HICON of LoadIconW, for the stand-ins that show one (the notification icon).
#pragma once

#include "platform/base/win_types.h"

namespace brindle::platform {

// The resource id of the icon group; 0 for a handle that is no icon.
WORD IconResourceId(HANDLE icon);

}  // namespace brindle::platform
