// Ordinal comparison (stringapiset.h): CompareStringOrdinal. With bIgnoreCase the ASCII letters
// compare without regard to case; other characters compare by code unit, as the names this
// program compares (desktops, GDI devices) are ASCII.
#pragma once

#include "platform/base/win_types.h"

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// A count of -1 means a null-terminated string. 0 with ERROR_INVALID_PARAMETER for a null string
// or a count below -1.
int CompareStringOrdinal(const WCHAR* lpString1, int cchCount1, const WCHAR* lpString2, int cchCount2, BOOL bIgnoreCase);
