// The C runtime's wcstoul on Windows' wide text (char16_t) and its 32-bit unsigned long:
// leading white space, an optional sign ("-" negates modulo 2^32), digits of the base (0: by the
// prefix, "0x" hexadecimal, "0" octal). Overflow gives 0xFFFFFFFF. Without digits the result is 0
// and *endptr is the text itself.
#pragma once

#include "platform/base/win_types.h"

ULONG wcstoul(const WCHAR* text, WCHAR** endptr, int base);
