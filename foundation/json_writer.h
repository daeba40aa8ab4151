// JSON text of a value tree: compact (no whitespace outside strings) or pretty (two-space steps,
// ": " after keys, no final line feed). An empty value writes "{}".
#pragma once

#include <string>

#include "foundation/json_value.h"

namespace brindle {

std::string SerializeJson(JsonRef value, bool pretty);

}  // namespace brindle
