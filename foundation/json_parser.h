// The strict JSON parser: the whole text must be one value, nested at most 64 levels, in
// well-formed UTF-8. A failure gives an empty value and no reason; each caller words its own error.
#pragma once

#include <string>
#include <string_view>

#include "foundation/json_value.h"

namespace brindle {

JsonValue ParseJson(std::string_view text);
// The same for a whole string, as a rule an HTTP request body.
JsonValue ParseJsonString(const std::string& text);

}  // namespace brindle
