// Error handling (errhandlingapi.h): the thread's last-error code.
#pragma once

#include "platform/base/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
