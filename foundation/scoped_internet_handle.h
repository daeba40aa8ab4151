// The one owner of a WinHTTP session, connection or request handle.
#pragma once

#include "platform/base/unique_resource.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {

using ScopedInternetHandle = platform::UniqueResource<void, &WinHttpCloseHandle>;

}  // namespace brindle
