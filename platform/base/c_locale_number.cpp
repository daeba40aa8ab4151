#include "platform/base/c_locale_number.h"

#include <locale.h>

#include <cerrno>
#include <cstdlib>

namespace brindle::platform {
namespace {

// Created on first use under the thread-safe static initialisation and only read afterwards;
// it lives until the process ends.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

CLocaleDouble StrtodCLocale(const char* text) {
  CLocaleDouble result;
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const locale_t locale = CLocale();
  // newlocale fails only when memory is exhausted; the process's own locale is then the best left.
  result.value = locale != static_cast<locale_t>(0) ? strtod_l(text, &end, locale) : std::strtod(text, &end);
  result.rangeError = errno == ERANGE;
  errno = savedErrno;
  result.end = end;
  return result;
}

}  // namespace brindle::platform
