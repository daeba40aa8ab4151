// GUIDs (combaseapi.h): CoCreateGuid, StringFromGUID2.
#pragma once

#include "platform/base/win_types.h"

using LPOLESTR = WCHAR*;

// A version 4 GUID from the system's random source; E_INVALIDARG for a null pointer, E_FAIL when
// the source fails.
HRESULT CoCreateGuid(GUID* pguid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal with its NUL: 39 characters;
// 0 when cchMax is smaller.
int StringFromGUID2(const GUID& rguid, LPOLESTR lpsz, int cchMax);
