// UTF-8 and UTF-16 conversion as Windows does it for CP_UTF8 with flags 0: an ill-formed
// UTF-8 sequence becomes U+FFFD by the maximal-subpart rule (Unicode 3.9, "best practice"), and
// a lone surrogate in UTF-16 becomes U+FFFD (EF BF BD). Internal to the platform layer: Part code
// converts through MultiByteToWideChar and WideCharToMultiByte.
#pragma once

#include <string>
#include <string_view>

namespace brindle::platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when the text holds no ill-formed sequence (MB_ERR_INVALID_CHARS would pass it).
bool IsWellFormedUtf8(std::string_view utf8);
bool IsWellFormedUtf16(std::u16string_view utf16);

}  // namespace brindle::platform
