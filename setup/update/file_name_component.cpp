/*
 * Replaces characters one for one, so the length stays: `1.2/3:b` becomes `1.2_3_b`.
 */
#include "setup/update/file_name_component.h"

namespace brindle {

std::u16string SanitizeFileNameComponent(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x20 || std::u16string_view(u"/\\\"<>:|?*").find(c) != std::u16string_view::npos) c = u'_';
  }
  return out;
}

}  // namespace brindle
