#include "capture/hresult_error.h"

#include <cstdint>
#include <cstdio>

namespace brindle {

std::string FormatHresultError(HRESULT hr, const char* what) {
  char buffer[200];
  // HRESULT is 32 bits; printed as unsigned so that a failure code shows eight digits, not a
  // sign-extended 64-bit value.
  std::snprintf(buffer, sizeof(buffer), "%s (HRESULT 0x%08x)", what != nullptr ? what : "",
                static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
  return buffer;
}

bool CheckHresult(HRESULT hr, const char* what, std::string* error) {
  if (SUCCEEDED(hr)) return true;
  if (error != nullptr) *error = FormatHresultError(hr, what);
  return false;
}

}  // namespace brindle
