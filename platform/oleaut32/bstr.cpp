/*
 * Allocates, measures and frees BSTRs, each one malloc block holding a 32-bit byte count, the
 * characters and a closing NUL. Callers hold a pointer just past the count, so measuring and
 * freeing step back over the prefix first.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/oleaut32/oleauto.h"

namespace {
// Windows keeps a BSTR's length in a 32-bit prefix, in bytes.
constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // Three 2-byte characters give a prefix value of 6 and a block of 4 + 6 + 2 = 12 bytes.
  const std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
  if (bytes > 0xFFFFFFF0u) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &length, kPrefixBytes);
  auto* text = reinterpret_cast<OLECHAR*>(block + kPrefixBytes);
  if (strIn != nullptr) {
    std::memcpy(text, strIn, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[ui] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  UINT length = 0;
  while (psz[length] != 0) ++length;
  return SysAllocStringLen(psz, length);
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  std::free(reinterpret_cast<std::uint8_t*>(bstrString) - kPrefixBytes);
}

UINT SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<std::uint8_t*>(pbstr) - kPrefixBytes, kPrefixBytes);
  // Taken from the prefix, not by a search for a NUL, so characters after an embedded NUL count
  // too.
  return bytes / sizeof(OLECHAR);
}
