// The small answers both panel providers give: checked out pointers, texts and flags as
// VARIANTs and rectangles as UiaRect.
#pragma once

#include <string>

#include "platform/uiautomationcore/uiautomationcore.h"

namespace brindle {

inline void SetBoolValue(VARIANT* value, bool flag) {
  value->vt = VT_BOOL;
  value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

inline void SetIntValue(VARIANT* value, int number) {
  value->vt = VT_I4;
  value->lVal = number;
}

inline HRESULT SetTextValue(VARIANT* value, const std::u16string& text) {
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocString(text.c_str());
  if (value->bstrVal != nullptr) return S_OK;
  value->vt = VT_EMPTY;
  return E_OUTOFMEMORY;
}

inline UiaRect ToUiaRect(const RECT& rect) {
  return {static_cast<double>(rect.left), static_cast<double>(rect.top), static_cast<double>(rect.right - rect.left),
          static_cast<double>(rect.bottom - rect.top)};
}

// Hands out `object` through an out pointer with a reference added.
template <typename Interface>
HRESULT HandOut(Interface* object, Interface** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace brindle
