#include <new>
#include <string>

#include "platform/winrt_capture/winrt_capture.h"

struct HSTRING__ {
  std::u16string text;
};

HRESULT WindowsCreateString(const WCHAR* sourceString, UINT32 length, HSTRING* string) {
  if (string == nullptr) return E_INVALIDARG;
  *string = nullptr;
  if (sourceString == nullptr && length > 0) return E_POINTER;
  if (length == 0) return S_OK;  // The empty string is the null HSTRING.
  *string = new (std::nothrow) HSTRING__{std::u16string(sourceString, length)};
  return *string != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WindowsDeleteString(HSTRING string) {
  delete string;
  return S_OK;
}

namespace brindle::platform {

std::u16string HStringText(HSTRING string) { return string != nullptr ? string->text : std::u16string(); }

}  // namespace brindle::platform
