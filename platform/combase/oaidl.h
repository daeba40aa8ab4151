// Automation values (oaidl.h, wtypes.h): VARIANT with the two kinds the codec settings use,
// VT_UI4 (ulVal) and VT_BOOL (boolVal, VARIANT_TRUE is all bits set).
#pragma once

#include "platform/base/win_types.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  WORD wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
  union {
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    ULONGLONG ullVal;
  };
  VARIANT() : ullVal(0) {}
};
