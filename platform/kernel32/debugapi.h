// Debug output (debugapi.h): OutputDebugStringA, OutputDebugStringW. With no debugger to take
// it, the text goes to standard error.
#pragma once

#include "platform/base/win_types.h"

void OutputDebugStringA(LPCSTR lpOutputString);
void OutputDebugStringW(LPCWSTR lpOutputString);
