#include "foundation/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"

namespace brindle {
namespace {

JsonValue SampleDocument() {
  JsonValue root = MakeJsonObject();
  SetJsonStringMember(root, "name", "Brindle \"host\"");
  SetJsonIntMember(root, "port", 17581);
  SetJsonBoolMember(root, "on", true);
  SetJsonMember(root, "none", MakeJsonNull());
  JsonRef list = AddJsonArrayMember(root, "list");
  AppendJsonValue(list, MakeJsonInt64(-1));
  AppendJsonValue(list, MakeJsonDouble(2.5));
  AppendJsonObject(list);
  AppendJsonValue(list, MakeJsonArray());
  JsonRef inner = AppendJsonObject(list);
  SetJsonUInt64Member(inner, "big", std::numeric_limits<std::uint64_t>::max());
  AddJsonObjectMember(root, "empty");
  return root;
}

TEST(SerializeJson, WritesTheCompactForm) {
  EXPECT_EQ(SerializeJson(SampleDocument(), false),
            R"({"name":"Brindle \"host\"","port":17581,"on":true,"none":null,)"
            R"("list":[-1,2.5,{},[],{"big":18446744073709551615}],"empty":{}})");
}

TEST(SerializeJson, WritesThePrettyForm) {
  EXPECT_EQ(SerializeJson(SampleDocument(), true),
            "{\n"
            "  \"name\": \"Brindle \\\"host\\\"\",\n"
            "  \"port\": 17581,\n"
            "  \"on\": true,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    -1,\n"
            "    2.5,\n"
            "    {},\n"
            "    [],\n"
            "    {\n"
            "      \"big\": 18446744073709551615\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(SerializeJson, WritesSmallDocumentsByteForByte) {
  JsonValue array = MakeJsonArray();
  AppendJsonValue(array, MakeJsonInt64(1));
  AppendJsonValue(array, MakeJsonInt64(2));
  JsonValue object = MakeJsonObject();
  SetJsonMember(object, "a", std::move(array));
  EXPECT_EQ(SerializeJson(object, true), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(SerializeJson(object, false), "{\"a\":[1,2]}");

  struct Case {
    JsonValue value;
    std::string compact;
  };
  Case cases[] = {
      {JsonValue(), "{}"},
      {MakeJsonObject(), "{}"},
      {MakeJsonArray(), "[]"},
      {MakeJsonNull(), "null"},
      {MakeJsonBool(false), "false"},
      {MakeJsonInt64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {MakeJsonInt64(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {MakeJsonUInt64(9223372036854775808ull), "9223372036854775808"},
      {MakeJsonDouble(0.1), "0.10000000000000001"},
      {MakeJsonDouble(1.0), "1"},
      {MakeJsonDouble(-0.0), "-0"},
      {MakeJsonDouble(1e300), "1.0000000000000001e+300"},
      {MakeJsonDouble(18446744073709551616.0), "1.8446744073709552e+19"},
      {MakeJsonDouble(std::numeric_limits<double>::infinity()), "null"},
      {MakeJsonDouble(-std::numeric_limits<double>::infinity()), "null"},
      {MakeJsonDouble(std::numeric_limits<double>::quiet_NaN()), "null"},
      {MakeJsonString(""), "\"\""},
      {MakeJsonString(std::string("\x01", 1)), "\"\\u0001\""},
      {MakeJsonString(std::string("\0\x1f\x1b", 3)), "\"\\u0000\\u001f\\u001b\""},
      {MakeJsonString("\b\t\n\f\r\"\\/"), "\"\\b\\t\\n\\f\\r\\\"\\\\/\""},
      {MakeJsonString("\x7F\xC3\xA9\xFF"), "\"\x7F\xC3\xA9\xFF\""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(SerializeJson(c.value, false), c.compact);
    // Scalars and empty containers read the same in both forms.
    EXPECT_EQ(SerializeJson(c.value, true), c.compact);
  }
}

TEST(SerializeJson, WritesAnEmptyValueInsideAContainerAsNull) {
  JsonValue array = MakeJsonArray();
  array.get()->elements.emplace_back();
  JsonValue object = MakeJsonObject();
  object.get()->members.push_back(JsonMember{"k", JsonValue()});
  EXPECT_EQ(SerializeJson(array, false), "[null]");
  EXPECT_EQ(SerializeJson(object, false), "{\"k\":null}");
}

TEST(SerializeJson, EscapesKeysLikeStrings) {
  JsonValue object = MakeJsonObject();
  SetJsonIntMember(object, "a\"b\n\x02", 1);
  EXPECT_EQ(SerializeJson(object, false), "{\"a\\\"b\\n\\u0002\":1}");
}

// Every byte value at every position around the writer's eight-byte steps is escaped as the
// byte-by-byte rule says.
TEST(SerializeJson, EscapesEveryByteWhereverItStands) {
  auto expected = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      char buffer[8];
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
        out += '\\';
        out += c == '\b' ? 'b' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\f' ? 'f' : 'r';
      } else if (c < 0x20) {
        std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  for (int byte = 0; byte < 256; ++byte)
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u, 24u})
      for (std::size_t at = 0; at < length; at += 3) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        if (length > 16) text[length - 1] = static_cast<char>(0x7F + byte % 2);  // DEL and 0x80 pass through
        ASSERT_EQ(SerializeJson(MakeJsonString(std::string(text)), false), expected(text))
            << "byte " << byte << " at " << at << " of " << length;
      }
}

TEST(SerializeJson, FormatsDoublesAsPrintfDoesInTheCLocale) {
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    if (i % 2 == 1) value = static_cast<double>(static_cast<std::int64_t>(bits)) / 1e6;  // Everyday magnitudes.
    if (!std::isfinite(value)) continue;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%.17g", value);
    SCOPED_TRACE(expected);
    ASSERT_EQ(SerializeJson(MakeJsonDouble(value), false), expected);
  }
}

}  // namespace
}  // namespace brindle
