// COM task memory (combaseapi.h): CoTaskMemAlloc, CoTaskMemFree. The block that shell and COM
// functions hand to their callers; freeing null does nothing.
#pragma once

#include "platform/base/win_types.h"

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
