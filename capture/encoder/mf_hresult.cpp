/*
 * Turns a result code into a bool so that callers can chain steps with || and stop at the first
 * one that fails.
 */
#include "capture/encoder/mf_hresult.h"

#include <cstdint>
#include <cstdio>

namespace brindle {

bool CheckMfHresult(HRESULT hr, const std::string& step, std::string* error) {
  if (SUCCEEDED(hr)) return true;
  if (error != nullptr) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "%s (HRESULT 0x%08lX)", step.c_str(),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    *error = buffer;
  }
  return false;
}

}  // namespace brindle
