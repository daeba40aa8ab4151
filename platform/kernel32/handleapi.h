// Handles (handleapi.h): CloseHandle.
#pragma once

#include "platform/base/win_types.h"

// FALSE with ERROR_INVALID_HANDLE for a handle that is not open (closed twice, never opened).
BOOL CloseHandle(HANDLE hObject);
