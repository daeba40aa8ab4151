// Case-insensitive names, as Windows compares class, service, registry and message names: the
// ASCII letters fold to lower case, every other unit stays.
#pragma once

#include <string>
#include <string_view>

namespace brindle::platform {

std::u16string FoldCase(std::u16string_view text);
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace brindle::platform
