#include "session/clipboard/clipboard_blocks.h"

#include <cstring>

#include "foundation/text.h"

namespace brindle {

ScopedGlobal ClipboardBlock(const void* bytes, std::size_t size, std::string& error) {
  ScopedGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size));
  if (!block) {
    error = "Clipboard memory allocation failed.";
    return {};
  }
  void* data = GlobalLock(block.get());
  if (data == nullptr) {
    error = "Clipboard memory lock failed.";
    return {};
  }
  std::memcpy(data, bytes, size);
  GlobalUnlock(block.get());
  return block;
}

ScopedGlobal UnicodeTextBlock(const std::string& utf8, std::string& error) {
  const std::u16string wide = Utf8ToWide(utf8);
  return ClipboardBlock(wide.c_str(), (wide.size() + 1) * sizeof(char16_t), error);
}

std::string UnicodeTextOf(HANDLE block) {
  const auto* text = static_cast<const char16_t*>(GlobalLock(block));
  if (text == nullptr) return {};
  const std::size_t units = GlobalSize(block) / sizeof(char16_t);
  std::size_t length = 0;
  while (length < units && text[length] != u'\0') ++length;
  std::string utf8 = WideToUtf8(std::u16string_view(text, length));
  GlobalUnlock(block);
  return utf8;
}

}  // namespace brindle
