#include "foundation/json_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/json_value.h"

namespace brindle {
namespace {

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string NestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(ParseJson, AcceptsAndRejectsWholeTexts) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},
      {" \t\r\n1 \t\r\n", true},
      {"1 2", false},
      {"\f1", false},
      {"1\f", false},
      {"\v1", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"[01]", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"1e", false},
      {"1e+", false},
      {"1E-2", true},
      {"1.5e+3", true},
      {"-", false},
      {"-a", false},
      {"tru", false},
      {"true", true},
      {"truex", false},
      {"false", true},
      {"null", true},
      {"nul", false},
      {"NaN", false},
      {"Infinity", false},
      {"-Infinity", false},
      {"[]", true},
      {"{}", true},
      {"[ ]", true},
      {"{ }", true},
      {"[", false},
      {"]", false},
      {"{", false},
      {"{\"a\"}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{a:1}", false},
      {"{1:1}", false},
      {"{\"a\":1 \"b\":2}", false},
      {" { \"a\" : [ 1 , 2 ] , \"b\" : { } } ", true},
      {"\"abc\"", true},
      {"\"abc", false},
      {"'a'", false},
      {"[1]x", false},
      {"{}{}", false},
      {std::string("1\0", 2), false},
      {"0", true},
      {"-0", true},
      {"-0.0e-0", true},
      {"00", false},
      {"0x10", false},
      {"1.e5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    EXPECT_EQ(HasJsonValue(ParseJson(c.text)), c.accepted);
  }
}

TEST(ParseJson, RefusesTheSixtyFifthLevel) {
  EXPECT_TRUE(HasJsonValue(ParseJson(Nested(64))));
  EXPECT_FALSE(HasJsonValue(ParseJson(Nested(65))));
  EXPECT_TRUE(HasJsonValue(ParseJson(NestedObjects(64))));
  EXPECT_FALSE(HasJsonValue(ParseJson(NestedObjects(65))));
  // Depth is the current nesting, not the number of containers seen.
  std::string siblings = "[";
  for (int i = 0; i < 100; ++i) siblings += (i ? "," : "") + Nested(63);
  siblings += "]";
  EXPECT_TRUE(HasJsonValue(ParseJson(siblings)));
  EXPECT_FALSE(HasJsonValue(ParseJson(Nested(100000))));
}

TEST(ParseJson, ClassifiesIntegersAtTheSixtyFourBitLimits) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string text;
    JsonKind kind;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double number = 0;
  };
  const Case cases[] = {
      {"0", JsonKind::kInt64, 0},
      {"-0", JsonKind::kInt64, 0},
      {"1", JsonKind::kInt64, 1},
      {"-1", JsonKind::kInt64, -1},
      {"9223372036854775807", JsonKind::kInt64, std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", JsonKind::kUInt64, 0, 9223372036854775808ull},
      {"18446744073709551615", JsonKind::kUInt64, 0, std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", JsonKind::kDouble, 0, 0, 18446744073709551616.0},
      {"18446744073709551620", JsonKind::kDouble, 0, 0, 18446744073709551620.0},
      {"99999999999999999999999", JsonKind::kDouble, 0, 0, 99999999999999999999999.0},
      {"-9223372036854775807", JsonKind::kInt64, -9223372036854775807},
      {"-9223372036854775808", JsonKind::kInt64, kMin},
      {"-9223372036854775809", JsonKind::kDouble, 0, 0, -9223372036854775809.0},
      {"-18446744073709551615", JsonKind::kDouble, 0, 0, -18446744073709551615.0},
      {"-18446744073709551616", JsonKind::kDouble, 0, 0, -18446744073709551616.0},
      {"1.0", JsonKind::kDouble, 0, 0, 1.0},
      {"1e2", JsonKind::kDouble, 0, 0, 100.0},
      {"-0.0", JsonKind::kDouble, 0, 0, -0.0},
      {"0.1", JsonKind::kDouble, 0, 0, 0.1},
      {"1e-400", JsonKind::kDouble, 0, 0, 0.0},
      {"-1e-400", JsonKind::kDouble, 0, 0, -0.0},
      {"4.9406564584124654e-324", JsonKind::kDouble, 0, 0, 4.9406564584124654e-324},
      {"2.2250738585072011e-308", JsonKind::kDouble, 0, 0, 2.2250738585072011e-308},
      {"1.7976931348623157e308", JsonKind::kDouble, 0, 0, 1.7976931348623157e308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const JsonValue value = ParseJson(c.text);
    ASSERT_TRUE(HasJsonValue(value));
    ASSERT_EQ(value.get()->kind, c.kind);
    switch (c.kind) {
      case JsonKind::kInt64:
        EXPECT_EQ(value.get()->payload.int64, c.int64);
        break;
      case JsonKind::kUInt64:
        EXPECT_EQ(value.get()->payload.uint64, c.uint64);
        break;
      default:
        EXPECT_EQ(value.get()->payload.number, c.number);
        EXPECT_EQ(std::signbit(value.get()->payload.number), std::signbit(c.number));
        break;
    }
  }
}

TEST(ParseJson, RefusesNumbersThatOverflowADouble) {
  for (const char* text : {"1e400", "-1e400", "1.8e308", "[1e999]", "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074469207700000000000000000000000000000000000000000000000000000000000000000.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HasJsonValue(ParseJson(text)));
  }
}

TEST(ParseJson, ConvertsLongNumberTexts) {
  // Longer than the stack copy of the conversion.
  const std::string longFraction = "0." + std::string(300, '1');
  const JsonValue value = ParseJson(longFraction);
  ASSERT_TRUE(HasJsonValue(value));
  EXPECT_DOUBLE_EQ(value.get()->payload.number, 0.11111111111111111);
  const JsonValue longInteger = ParseJson(std::string(200, '9'));
  ASSERT_TRUE(HasJsonValue(longInteger));
  EXPECT_EQ(longInteger.get()->kind, JsonKind::kDouble);
  EXPECT_DOUBLE_EQ(longInteger.get()->payload.number, 1e200);
}

TEST(ParseJson, IgnoresTheProcessLocale) {
  // A locale with a decimal comma, when this machine has one.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      switched = true;
      break;
    }
  }
  const JsonValue value = ParseJson("1.5");
  std::setlocale(LC_ALL, saved.c_str());
  if (!switched) GTEST_SKIP() << "no other locale installed";
  ASSERT_TRUE(HasJsonValue(value));
  EXPECT_EQ(value.get()->payload.number, 1.5);
}

TEST(ParseJson, KeepsTheFirstPositionAndTheLastValueOfARepeatedKey) {
  const JsonValue value = ParseJson(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(IsJsonObject(value));
  const auto& members = value.get()->members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(ReadJsonInt64(members[0].value, 0), 3);
  EXPECT_EQ(members[1].key, "b");
  EXPECT_EQ(ReadJsonInt64(members[1].value, 0), 2);
}

TEST(ParseJson, FindsRepeatedKeysInLargeObjects) {
  // Beyond the size searched in order, in both directions of the repeat.
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"late\",\"k150\":true,\"k199\":[],\"new\":null}";
  const JsonValue value = ParseJson(text);
  ASSERT_TRUE(IsJsonObject(value));
  const auto& members = value.get()->members;
  ASSERT_EQ(members.size(), 201u);
  EXPECT_EQ(members[3].key, "k3");
  EXPECT_EQ(ReadJsonString(members[3].value, ""), "late");
  EXPECT_EQ(members[150].key, "k150");
  EXPECT_TRUE(ReadJsonBool(members[150].value, false));
  EXPECT_TRUE(IsJsonArray(members[199].value));
  EXPECT_EQ(members[200].key, "new");
  EXPECT_EQ(ReadJsonInt64(members[100].value, -1), 100);
}

TEST(ParseJson, DecodesEscapes) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9")", "A\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u007f\u0080")", "\x7F\xC2\x80"},
      {R"("\u07ff\u0800")", "\xDF\xBF\xE0\xA0\x80"},
      {R"("\uffff")", "\xEF\xBF\xBF"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("a\u0062c")", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const JsonValue value = ParseJson(c.text);
    ASSERT_TRUE(IsJsonString(value));
    EXPECT_EQ(value.get()->string, c.decoded);
  }
}

TEST(ParseJson, RefusesBadEscapesAndLoneSurrogates) {
  for (const char* text : {R"("\a")", R"("\x41")", R"("\U0041")", R"("\u41")", R"("\u004g")", R"("\')", R"("\)",
                           R"("\uD83D")", R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\n")", R"("\uD83D\uD83D")",
                           R"("\uD83D\u0041")", R"("\uD83D \uDE00")", R"("\uDBFF\uE000")", R"("\uDC00\uD800")",
                           R"("\uD83D\uDE0")", R"("\u)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HasJsonValue(ParseJson(text)));
  }
}

TEST(ParseJson, RefusesRawControlBytes) {
  for (int byte = 0; byte < 0x20; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_FALSE(HasJsonValue(ParseJson(std::string("\"a") + static_cast<char>(byte) + "\"")));
  }
  EXPECT_TRUE(HasJsonValue(ParseJson("\"\x7F\"")));
  EXPECT_TRUE(HasJsonValue(ParseJson("\" \"")));
}

TEST(ParseJson, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"\x7F", true},
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xC2\x80", true},
      {"\xC2\x7F", false},
      {"\xC2\xC0", false},
      {"\xC2", false},
      {"\xDF\xBF", true},
      {"\xE0\x9F\xBF", false},
      {"\xE0\xA0\x80", true},
      {"\xE0\xA0", false},
      {"\xE1\x80\x80", true},
      {"\xE1\x80\x7F", false},
      {"\xE1\x80\xC0", false},
      {"\xEC\xBF\xBF", true},
      {"\xED\x80\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xEE\x80\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x90\x80\x80", true},
      {"\xF0\x90\x80", false},
      {"\xF0\x90\x80\x7F", false},
      {"\xF1\x80\x80\x80", true},
      {"\xF3\xBF\xBF\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\xFE", false},
  };
  for (const Case& c : cases) {
    std::string hex;
    for (unsigned char b : c.bytes) hex += std::to_string(b) + " ";
    SCOPED_TRACE("bytes: " + hex);
    const JsonValue value = ParseJson("\"" + c.bytes + "\"");
    EXPECT_EQ(HasJsonValue(value), c.accepted);
    if (c.accepted && HasJsonValue(value)) {
      EXPECT_EQ(value.get()->string, c.bytes);
    }
    // A sequence cut by the end of the text fails as well.
    EXPECT_FALSE(HasJsonValue(ParseJson("\"" + c.bytes)));
  }
}

TEST(ParseJson, ParsesANestedDocument) {
  const JsonValue value = ParseJson(R"({"name":"x","list":[1,-2.5,true,null,"s",{}],"o":{"k":18446744073709551615}})");
  ASSERT_TRUE(IsJsonObject(value));
  EXPECT_EQ(ReadJsonStringMember(value, "name", ""), "x");
  const JsonRef list = FindJsonMember(value, "list");
  ASSERT_EQ(GetJsonSize(list), 6u);
  EXPECT_EQ(ReadJsonInt64(list->elements[0], 0), 1);
  EXPECT_EQ(ReadJsonDouble(list->elements[1], 0), -2.5);
  EXPECT_TRUE(ReadJsonBool(list->elements[2], false));
  EXPECT_EQ(list->elements[3].get()->kind, JsonKind::kNull);
  EXPECT_EQ(ReadJsonString(list->elements[4], ""), "s");
  EXPECT_TRUE(IsJsonObject(list->elements[5]));
  EXPECT_EQ(FindJsonMember(FindJsonMember(value, "o"), "k")->kind, JsonKind::kUInt64);
  EXPECT_TRUE(HasJsonValue(ParseJsonString(std::string(" [true] "))));
  EXPECT_FALSE(HasJsonValue(ParseJsonString(std::string())));
}

}  // namespace
}  // namespace brindle
