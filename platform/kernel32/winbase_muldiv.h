// Integer scaling (winbase.h): MulDiv.
#pragma once

#include "platform/base/win_types.h"

// nNumber x nNumerator / nDenominator with a 64-bit intermediate, rounded half away from zero;
// -1 when nDenominator is 0 or the result does not fit in 32 bits.
int MulDiv(int nNumber, int nNumerator, int nDenominator);
