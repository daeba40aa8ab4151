#include "foundation/file_version.h"

#include <cstdint>
#include <cstring>

#include "platform/kernel32/winbase_resource.h"
#include "platform/windows.h"

namespace brindle {
namespace {

constexpr WORD kVersionResourceId = 1;  // VS_VERSION_INFO
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

}  // namespace

std::string GetFileVersionString() {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kVersionResourceId), MAKEINTRESOURCEW(16));  // RT_VERSION
  if (found == nullptr) return "1.0.0";
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  // VS_FIXEDFILEINFO follows the block header; its signature marks it, 32-bit aligned.
  for (DWORD offset = 0; bytes != nullptr && offset + 16 <= size; offset += 4) {
    std::uint32_t words[4];
    std::memcpy(words, bytes + offset, sizeof words);
    if (words[0] != kFixedInfoSignature) continue;
    const std::uint32_t high = words[2];
    const std::uint32_t low = words[3];
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
  }
  return "1.0.0";
}

}  // namespace brindle
