// Virtual keys as the keys of a US keyboard (set-1 scan codes), as Windows maps a virtual key
// that comes without a scan code.
#include "platform/user32/virtual_key_scan_codes.h"

#include "platform/user32/winuser_virtual_keys.h"
#include "platform/user32/winuser_window_input.h"

namespace brindle::platform {

std::optional<std::uint8_t> ScanCodeForVirtualKey(std::uint16_t virtualKey) {
  // Letters by their row on the keyboard: Q W E R T Y U I O P, A S D F G H J K L, Z X C V B N M.
  static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (virtualKey >= 'A' && virtualKey <= 'Z') return kLetters[virtualKey - 'A'];
  if (virtualKey >= '1' && virtualKey <= '9') return static_cast<std::uint8_t>(0x02 + (virtualKey - '1'));
  switch (virtualKey) {
    case '0': return 0x0B;
    case VK_SHIFT: return 0x2A;
    case VK_CONTROL: return 0x1D;
    case VK_MENU: return 0x38;
    default: return std::nullopt;
  }
}

}  // namespace brindle::platform
