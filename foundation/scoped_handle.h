// Owners of the Windows handles and blocks the foundation opens, on the platform's one owner
// template.
#pragma once

#include "platform/base/unique_resource.h"
#include "platform/windows.h"

namespace brindle {

// An owning kernel HANDLE, closed when non-null.
using ScopedHandle = platform::UniqueResource<void, &CloseHandle>;
using ScopedFindHandle = platform::UniqueResource<void, &FindClose>;
using ScopedLocalMemory = platform::UniqueResource<void, &LocalFree>;

// The handle of a call that reports failure as INVALID_HANDLE_VALUE (CreateFileW,
// FindFirstFileExW), as the null the owners take for "none".
inline HANDLE ValidHandleOrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

}  // namespace brindle
