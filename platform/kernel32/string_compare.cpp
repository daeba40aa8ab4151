#include "platform/kernel32/string_compare.h"

#include <algorithm>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

int Length(const WCHAR* text, int count) {
  if (count >= 0) return count;
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WCHAR Fold(WCHAR c, BOOL ignoreCase) { return ignoreCase && c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

}  // namespace

int CompareStringOrdinal(const WCHAR* lpString1, int cchCount1, const WCHAR* lpString2, int cchCount2, BOOL bIgnoreCase) {
  if (lpString1 == nullptr || lpString2 == nullptr || cchCount1 < -1 || cchCount2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int length1 = Length(lpString1, cchCount1);
  const int length2 = Length(lpString2, cchCount2);
  for (int i = 0; i < std::min(length1, length2); ++i) {
    const WCHAR a = Fold(lpString1[i], bIgnoreCase), b = Fold(lpString2[i], bIgnoreCase);
    if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (length1 == length2) return CSTR_EQUAL;
  return length1 < length2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
