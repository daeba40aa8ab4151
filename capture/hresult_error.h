// Failed HRESULTs as message text, shared by every Direct3D, DXGI and WASAPI step.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// "<what> (HRESULT 0x%08x)" with eight lower-case hex digits, at most 199 characters.
std::string FormatHresultError(HRESULT hr, const char* what);

// True for a success code; otherwise stores FormatHresultError in `error` (when given), replacing
// its text, and returns false.
bool CheckHresult(HRESULT hr, const char* what, std::string* error = nullptr);

}  // namespace brindle
