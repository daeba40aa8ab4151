// Set-1 scan codes (bit 7: the E0 prefix) as Linux input event codes, which X servers with the
// evdev rules (Xvfb among them) number as keycode = event code + 8. The two numberings agree only
// for plain codes up to 0x58; the rest have rows of their own.
#pragma once

#include <cstdint>

namespace brindle::platform {

inline constexpr int kLinuxKeyPause = 119;  // KEY_PAUSE: VK_PAUSE without a scan code
inline constexpr int kXKeycodeOffset = 8;

// The Linux event code of a scan-code byte, or 0 for a key this keyboard does not have.
int LinuxKeyForScanCode(std::uint8_t scanCode);
// Whether some scan code types on this X keycode (such keycodes are never lent out for text).
bool IsScanCodeKeycode(int xKeycode);

}  // namespace brindle::platform
