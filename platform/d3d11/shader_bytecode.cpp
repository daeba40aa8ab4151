/*
 * Turns a shader kernel's number into a twelve-byte blob, the eight-byte tag followed by the
 * number in the machine's own byte order, and reads it back, refusing a blob whose size, tag or
 * number does not match.
 */
#include "platform/d3d11/shader_bytecode.h"

#include <cstring>

namespace brindle::platform {
namespace {

// A tag that no other byte string starts with by chance, then the kernel number.
constexpr char kMagic[8] = {'B', 'R', 'K', 'E', 'R', 'N', 'E', 'L'};

}  // namespace

std::vector<std::uint8_t> EncodeShaderBytecode(ShaderKernel kernel) {
  std::vector<std::uint8_t> bytes(sizeof(kMagic) + sizeof(std::uint32_t));
  std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
  const auto number = static_cast<std::uint32_t>(kernel);
  std::memcpy(bytes.data() + sizeof(kMagic), &number, sizeof(number));
  return bytes;
}

bool DecodeShaderBytecode(const void* bytes, std::size_t size, ShaderKernel& kernel) {
  if (bytes == nullptr || size != sizeof(kMagic) + sizeof(std::uint32_t)) return false;
  if (std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) return false;
  std::uint32_t number = 0;
  std::memcpy(&number, static_cast<const std::uint8_t*>(bytes) + sizeof(kMagic), sizeof(number));
  // Keeps the cast below within the enum's values, so a kernel numbered 5 would need this bound
  // raised; `kernel` is untouched on failure.
  if (number < 1 || number > 4) return false;
  kernel = static_cast<ShaderKernel>(number);
  return true;
}

}  // namespace brindle::platform
