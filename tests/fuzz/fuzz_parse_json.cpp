// ParseJson on arbitrary bytes: it must never crash, and whatever it accepts must be written in
// both forms and read back to the same data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindle;
  const JsonValue value = ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!HasJsonValue(value)) return 0;
  const JsonValue fromCompact = ParseJson(SerializeJson(value, false));
  const JsonValue fromPretty = ParseJson(SerializeJson(value, true));
  Require(HasJsonValue(fromCompact) && HasJsonValue(fromPretty));
  // A double may come back as an integer of the same value ("-0" as 0), so the written text is
  // compared from the first read-back on, where it must be stable.
  const std::string compact = SerializeJson(fromCompact, false);
  Require(SerializeJson(fromPretty, false) == compact);
  Require(SerializeJson(ParseJson(compact), false) == compact);
  return 0;
}
