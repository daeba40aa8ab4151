#include "platform/kernel32/wcstoul.h"

#include <cstdint>

namespace {

bool IsWideSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

}  // namespace

ULONG wcstoul(const WCHAR* text, WCHAR** endptr, int base) {
  const WCHAR* p = text;
  if (endptr != nullptr) *endptr = const_cast<WCHAR*>(text);
  if (text == nullptr || base < 0 || base == 1 || base > 36) return 0;
  while (IsWideSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR* digits = p;
  std::uint64_t value = 0;
  bool overflow = false;
  for (int digit; (digit = DigitValue(*p)) < base; ++p) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (p == digits) return 0;
  if (endptr != nullptr) *endptr = const_cast<WCHAR*>(p);
  if (overflow) return 0xFFFFFFFFu;
  const auto result = static_cast<ULONG>(value);
  return negative ? static_cast<ULONG>(0u - result) : result;
}
