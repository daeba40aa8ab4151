// Generated documents written in both forms and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "tests/foundation/json_document_generator.h"

namespace brindle {
namespace {

// Empty when both trees hold the same data. A double whose shortest text is an integer reads
// back as an integer of the same value.
std::string Difference(JsonRef expected, JsonRef actual, const std::string& path) {
  if (!expected || !actual) return path + ": missing node";
  const JsonKind kind = expected->kind;
  if (kind == JsonKind::kDouble) {
    if (!IsJsonNumber(actual)) return path + ": not a number";
    if (ReadJsonDouble(actual, 0) != expected->payload.number) return path + ": number changed";
    return "";
  }
  if (actual->kind != kind) return path + ": kind changed";
  switch (kind) {
    case JsonKind::kBool:
      return actual->payload.boolean == expected->payload.boolean ? "" : path + ": bool changed";
    case JsonKind::kInt64:
    case JsonKind::kUInt64:
      return actual->payload.uint64 == expected->payload.uint64 ? "" : path + ": integer changed";
    case JsonKind::kString:
      return actual->string == expected->string ? "" : path + ": string changed";
    case JsonKind::kArray:
      if (actual->elements.size() != expected->elements.size()) return path + ": size changed";
      for (std::size_t i = 0; i < expected->elements.size(); ++i) {
        std::string d = Difference(expected->elements[i], actual->elements[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    case JsonKind::kObject:
      if (actual->members.size() != expected->members.size()) return path + ": size changed";
      for (std::size_t i = 0; i < expected->members.size(); ++i) {
        const std::string member = path + "." + std::to_string(i);
        if (actual->members[i].key != expected->members[i].key) return member + ": key changed";
        std::string d = Difference(expected->members[i].value, actual->members[i].value, member);
        if (!d.empty()) return d;
      }
      return "";
    default:
      return "";
  }
}

TEST(JsonRoundTrip, GeneratedDocumentsReadBackUnchangedInBothForms) {
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::DocumentGenerator generator(seed);
    const JsonValue document = generator.Value(0);
    for (bool pretty : {false, true}) {
      const std::string text = SerializeJson(document, pretty);
      const JsonValue parsed = ParseJson(text);
      ASSERT_TRUE(HasJsonValue(parsed)) << text;
      ASSERT_EQ(Difference(document, parsed, "$"), "") << text;
      // Writing what was read gives the same text again.
      ASSERT_EQ(SerializeJson(parsed, pretty), text);
      if (!pretty) {
        ASSERT_EQ(text.find_first_of("\n\r\t"), std::string::npos) << "compact text holds whitespace";
      }
    }
  }
}

}  // namespace
}  // namespace brindle
