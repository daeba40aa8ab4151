#include "platform/combase/combase_guid.h"

#include <sys/random.h>

#include <cstdio>

#include "platform/base/win_errors.h"

HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  std::uint8_t bytes[16];
  for (std::size_t filled = 0; filled < sizeof(bytes);) {
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got <= 0) return E_FAIL;
    filled += static_cast<std::size_t>(got);
  }
  pguid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  pguid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  // RFC 4122 section 4.4: version 4 in the top bits of Data3, the variant in Data4[0].
  pguid->Data3 = static_cast<std::uint16_t>((((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) pguid->Data4[i] = bytes[8 + i];
  pguid->Data4[0] = static_cast<std::uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

int StringFromGUID2(const GUID& rguid, LPOLESTR lpsz, int cchMax) {
  constexpr int kLength = 39;
  if (lpsz == nullptr || cchMax < kLength) return 0;
  char text[kLength + 1];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1, rguid.Data2,
                rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4],
                rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
  for (int i = 0; i < kLength; ++i) lpsz[i] = static_cast<WCHAR>(text[i]);
  return kLength;
}
