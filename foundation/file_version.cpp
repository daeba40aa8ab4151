#include "foundation/file_version.h"

#include <cstring>
#include <vector>

#include "foundation/path_identity.h"
#include "platform/windows.h"

namespace brindle {

std::string GetFileVersionString() {
  const std::u16string program = GetModulePath();
  DWORD handle = 0;
  const DWORD size = program.empty() ? 0 : GetFileVersionInfoSizeW(program.c_str(), &handle);
  if (size == 0) return "1.0.0";
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(program.c_str(), handle, size, block.data())) return "1.0.0";
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return "1.0.0";
  VS_FIXEDFILEINFO fixed{};
  std::memcpy(&fixed, value, sizeof fixed);
  return std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed.dwFileVersionLS));
}

}  // namespace brindle
