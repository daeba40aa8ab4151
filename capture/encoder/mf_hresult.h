// Failed Media Foundation steps as message text.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// True for a success code; otherwise `error` (when given) becomes "<step> (HRESULT 0x%08lX)"
// with eight upper-case hex digits, at most 127 characters, and the result is false.
bool CheckMfHresult(HRESULT hr, const std::string& step, std::string* error);

}  // namespace brindle
