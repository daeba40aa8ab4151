/*
 * Reports failed WASAPI steps on the standard error stream while handing the verdict back to the
 * caller, and converts performance counter readings to the 48 kHz audio clock.
 */
#include "capture/audio/wasapi_check.h"

#include <cstdio>

#include "platform/base/win_errors.h"
#include "platform/kernel32/sysinfoapi.h"

namespace brindle {

bool CheckWasapi(HRESULT result, const char* step) {
  if (SUCCEEDED(result)) return true;
  // The step and its code within 199 characters, lower-case hexadecimal.
  char text[200];
  std::snprintf(text, sizeof text, "%s (HRESULT 0x%08lx)", step, static_cast<unsigned long>(static_cast<DWORD>(result)));
  std::fprintf(stderr, "WASAPI: %s\n", text);
  return false;
}

std::uint32_t QpcCountTo48kHz(std::uint64_t count, std::uint64_t frequency) {
  constexpr std::uint64_t kRate = 48000;
  // At 10000000 counts per second, 25000000 gives 2 * 48000 plus 5000000 * 48000 / 10000000, which
  // is 120000.
  return static_cast<std::uint32_t>((count / frequency) * kRate + (count % frequency) * kRate / frequency);
}

std::uint32_t QpcTo48kHz(std::int64_t frequency) {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return QpcCountTo48kHz(static_cast<std::uint64_t>(count.QuadPart), static_cast<std::uint64_t>(frequency));
}

}  // namespace brindle
