// Decimal number text that never follows the user's locale: the C runtime's strtod under a "C"
// locale created once per process (as _create_locale(LC_NUMERIC, "C") with _strtod_l on Windows).
#pragma once

namespace brindle::platform {

struct CLocaleDouble {
  double value = 0;
  const char* end = nullptr;  // First byte strtod did not consume.
  bool rangeError = false;    // strtod set ERANGE: overflow (infinite value) or underflow.
};

// strtod of a zero-terminated text under the "C" locale.
CLocaleDouble StrtodCLocale(const char* text);

}  // namespace brindle::platform
