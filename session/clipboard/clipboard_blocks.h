// Movable global blocks of clipboard content, owned until the clipboard takes them.
#pragma once

#include <string>

#include "session/clipboard/clipboard_image.h"

namespace brindle {

// The bytes in a new block; null with "Clipboard memory allocation failed." or "Clipboard memory
// lock failed." in `error`.
ScopedGlobal ClipboardBlock(const void* bytes, std::size_t size, std::string& error);
// UTF-16 with its terminating zero.
ScopedGlobal UnicodeTextBlock(const std::string& utf8, std::string& error);
// The block's UTF-16 text up to its first zero, in UTF-8.
std::string UnicodeTextOf(HANDLE block);

}  // namespace brindle
