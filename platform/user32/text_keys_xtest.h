// Typing characters no key of the keyboard carries. XTest presses keycodes, not characters, so a
// spare keycode (empty in the keymap, and no key of the scan-code table) is lent to the
// character's keysym on every level, so that a held Shift or Caps Lock cannot change it, then
// pressed and released. A lent keycode is given back only a while later: a client that reads the
// keymap when it handles the MappingNotify would otherwise read it already given back. A few
// spares are lent in turn, so quick typing never rebinds a key still being read.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

namespace brindle::platform {

// Types one character on `display` (the caller holds the display's SharedDisplayLock and
// flushes); false when the display has no spare keycode.
bool TypeCodePoint(_XDisplay* display, const std::string& displayName, std::uint32_t codePoint);

}  // namespace brindle::platform
