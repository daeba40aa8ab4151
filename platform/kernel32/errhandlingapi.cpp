#include "platform/kernel32/errhandlingapi.h"

namespace {
thread_local DWORD gLastError = 0;
}

DWORD GetLastError() { return gLastError; }
void SetLastError(DWORD dwErrCode) { gLastError = dwErrCode; }
