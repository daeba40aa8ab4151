#include "platform/user32/scan_code_keymap.h"

namespace brindle::platform {
namespace {

struct Row {
  std::uint8_t scanCode;
  int linuxKey;
};

constexpr std::uint8_t kPlainIdentityLast = 0x58;  // F12: codes 0x01..0x58 are their own event codes
constexpr std::uint8_t kExtended = 0x80;

// Plain codes above 0x58 and every E0 code (the linux/input-event-codes.h names in comments).
constexpr Row kRows[] = {
    {0x59, 117},              // KEY_KPEQUAL
    {0x64, 183}, {0x65, 184}, {0x66, 185}, {0x67, 186}, {0x68, 187}, {0x69, 188},
    {0x6A, 189}, {0x6B, 190}, {0x6C, 191}, {0x6D, 192}, {0x6E, 193},  // KEY_F13..KEY_F23
    {0x73, 89},               // KEY_RO
    {0x76, 194},              // KEY_F24
    {0x7D, 124},              // KEY_YEN
    {0x7E, 121},              // KEY_KPCOMMA
    {kExtended | 0x1C, 96},   // KEY_KPENTER
    {kExtended | 0x1D, 97},   // KEY_RIGHTCTRL
    {kExtended | 0x35, 98},   // KEY_KPSLASH
    {kExtended | 0x37, 99},   // KEY_SYSRQ (PrintScreen)
    {kExtended | 0x38, 100},  // KEY_RIGHTALT
    {kExtended | 0x45, 69},   // KEY_NUMLOCK
    {kExtended | 0x47, 102},  // KEY_HOME
    {kExtended | 0x48, 103},  // KEY_UP
    {kExtended | 0x49, 104},  // KEY_PAGEUP
    {kExtended | 0x4B, 105},  // KEY_LEFT
    {kExtended | 0x4D, 106},  // KEY_RIGHT
    {kExtended | 0x4F, 107},  // KEY_END
    {kExtended | 0x50, 108},  // KEY_DOWN
    {kExtended | 0x51, 109},  // KEY_PAGEDOWN
    {kExtended | 0x52, 110},  // KEY_INSERT
    {kExtended | 0x53, 111},  // KEY_DELETE
    {kExtended | 0x5B, 125},  // KEY_LEFTMETA
    {kExtended | 0x5C, 126},  // KEY_RIGHTMETA
    {kExtended | 0x5D, 127},  // KEY_COMPOSE (ContextMenu)
};

}  // namespace

int LinuxKeyForScanCode(std::uint8_t scanCode) {
  if (scanCode >= 0x01 && scanCode <= kPlainIdentityLast) return scanCode;
  for (const Row& row : kRows) {
    if (row.scanCode == scanCode) return row.linuxKey;
  }
  return 0;
}

bool IsScanCodeKeycode(int xKeycode) {
  const int linuxKey = xKeycode - kXKeycodeOffset;
  if (linuxKey == kLinuxKeyPause) return true;
  if (linuxKey >= 0x01 && linuxKey <= kPlainIdentityLast) return true;
  for (const Row& row : kRows) {
    if (row.linuxKey == linuxKey) return true;
  }
  return false;
}

}  // namespace brindle::platform
