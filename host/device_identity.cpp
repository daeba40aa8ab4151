#include "host/device_identity.h"

#include "foundation/text.h"
#include "platform/windows.h"

namespace brindle {

std::string GetDeviceName() {
  WCHAR buffer[256] = {};
  DWORD size = 256;
  if (!GetComputerNameW(buffer, &size) || size == 0) return "Windows PC";
  return WideToUtf8(std::u16string_view(buffer, size));
}

// Without a battery or chassis query every machine reads as a desktop.
std::string GetPlatformRole() { return "desktop"; }

}  // namespace brindle
