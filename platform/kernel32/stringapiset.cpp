#include "platform/kernel32/stringapiset.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"

namespace {

// Copies the converted text out, or answers the size query, as both functions do.
template <typename Char>
int DeliverConverted(const std::basic_string<Char>& converted, Char* out, int outSize) {
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(converted.size());
  if (outSize == 0) return needed;
  if (outSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~MB_ERR_INVALID_CHARS) != 0) {
    SetLastError(CodePage != CP_UTF8 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
    return 0;
  }
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1: the text runs to its terminator, which is converted as well.
  const std::size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  const std::string_view input(lpMultiByteStr, length);
  if ((dwFlags & MB_ERR_INVALID_CHARS) && !brindle::platform::IsWellFormedUtf8(input)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return DeliverConverted(brindle::platform::Utf8ToUtf16(input), lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~WC_ERR_INVALID_CHARS) != 0) {
    SetLastError(CodePage != CP_UTF8 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FLAGS);
    return 0;
  }
  // CP_UTF8 has no default character: passing one is an error on Windows.
  if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t length =
      cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  const std::u16string_view input(lpWideCharStr, length);
  if ((dwFlags & WC_ERR_INVALID_CHARS) && !brindle::platform::IsWellFormedUtf16(input)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return DeliverConverted(brindle::platform::Utf16ToUtf8(input), lpMultiByteStr, cbMultiByte);
}
