#include "foundation/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/json_writer.h"

namespace brindle {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(JsonValue, ConstructsZeroedNodesOfEachKind) {
  EXPECT_EQ(MakeJsonNull().get()->kind, JsonKind::kNull);
  EXPECT_EQ(MakeJsonBool(true).get()->kind, JsonKind::kBool);
  EXPECT_EQ(MakeJsonInt64(-5).get()->payload.int64, -5);
  EXPECT_EQ(MakeJsonUInt64(7).get()->kind, JsonKind::kUInt64);
  EXPECT_EQ(MakeJsonDouble(0.5).get()->payload.number, 0.5);
  EXPECT_EQ(MakeJsonString("x").get()->string, "x");
  EXPECT_EQ(MakeJsonArray().get()->kind, JsonKind::kArray);
  EXPECT_EQ(NewJsonArray().get()->kind, JsonKind::kArray);
  EXPECT_EQ(MakeJsonObject().get()->kind, JsonKind::kObject);
  EXPECT_EQ(NewJsonObject().get()->kind, JsonKind::kObject);
  EXPECT_EQ(MakeJsonObject().get()->payload.uint64, 0u);
  EXPECT_FALSE(HasJsonValue(InitEmptyJsonValue()));
  EXPECT_EQ(static_cast<int>(JsonKind::kObject), 7);
}

TEST(JsonValue, MovesOwnership) {
  JsonValue a = MakeJsonString("s");
  JsonValue b = std::move(a);
  EXPECT_FALSE(HasJsonValue(a));  // NOLINT(bugprone-use-after-move): the moved-from state is empty.
  EXPECT_TRUE(IsJsonString(b));
  // Assigning a child over its parent keeps the child.
  JsonValue parent = MakeJsonObject();
  SetJsonStringMember(parent, "k", "child");
  JsonValue& slot = parent.get()->members[0].value;
  parent = std::move(slot);
  EXPECT_EQ(ReadJsonString(parent, ""), "child");
  DestroyJsonValue(parent);
  EXPECT_FALSE(HasJsonValue(parent));
  EXPECT_EQ(BorrowJsonValue(b).get(), b.get());
}

TEST(JsonValue, TestsKinds) {
  const JsonValue values[] = {MakeJsonNull(),     MakeJsonBool(false),  MakeJsonInt64(1), MakeJsonUInt64(1),
                              MakeJsonDouble(1),  MakeJsonString(""),   MakeJsonArray(),  MakeJsonObject()};
  for (int kind = 0; kind < 8; ++kind) {
    SCOPED_TRACE(kind);
    const JsonValue& v = values[kind];
    EXPECT_EQ(IsJsonBool(v), kind == 1);
    EXPECT_EQ(IsJsonInteger(v), kind == 2 || kind == 3);
    EXPECT_EQ(IsJsonNumber(v), kind >= 2 && kind <= 4);
    EXPECT_EQ(IsJsonString(v), kind == 5);
    EXPECT_EQ(IsJsonArray(v), kind == 6);
    EXPECT_EQ(IsJsonObject(v), kind == 7);
    EXPECT_EQ(IsJsonValueObject(v), kind == 7);
    EXPECT_TRUE(HasJsonValue(v));
    EXPECT_EQ(GetJsonSize(v), 0u);
  }
  const JsonRef none;
  EXPECT_FALSE(IsJsonBool(none) || IsJsonInteger(none) || IsJsonNumber(none) || IsJsonString(none) ||
               IsJsonArray(none) || IsJsonObject(none));
  EXPECT_FALSE(IsJsonValueObject(JsonValue()));
  EXPECT_EQ(GetJsonSize(none), 0u);
}

TEST(JsonValue, FindsMembersByExactKey) {
  JsonValue object = MakeJsonObject();
  SetJsonIntMember(object, "a", 1);
  SetJsonIntMember(object, "ab", 2);
  SetJsonIntMember(object, "", 3);
  object.get()->members.push_back(JsonMember{std::string("a\0b", 3), MakeJsonInt64(4)});
  EXPECT_EQ(ReadJsonInt64(FindJsonMember(object, "a"), 0), 1);
  EXPECT_EQ(ReadJsonInt64(GetJsonMember(object, "ab"), 0), 2);
  EXPECT_EQ(ReadJsonInt64(GetJsonValueMember(object, ""), 0), 3);
  EXPECT_EQ(ReadJsonInt64(GetJsonMemberByView(object, std::string_view("a\0b", 3)), 0), 4);
  EXPECT_FALSE(FindJsonMember(object, "A"));
  EXPECT_FALSE(FindJsonMember(object, "b"));
  EXPECT_FALSE(FindJsonMember(object, nullptr));
  EXPECT_FALSE(FindJsonMember(JsonRef(), "a"));
  EXPECT_FALSE(FindJsonMember(MakeJsonArray(), "a"));
  EXPECT_FALSE(GetJsonMemberByView(MakeJsonString("a"), "a"));
  EXPECT_EQ(GetJsonSize(object), 4u);
}

TEST(JsonValue, ReadsWithFallbacks) {
  const JsonValue minusTwoPointSeven = MakeJsonDouble(-2.7);
  EXPECT_EQ(ReadJsonInt64(minusTwoPointSeven, 9), -2);
  EXPECT_EQ(ReadJsonInt64(MakeJsonDouble(2.7), 9), 2);
  EXPECT_EQ(ReadJsonDouble(MakeJsonUInt64(std::numeric_limits<std::uint64_t>::max()), 0), 1.8446744073709552e19);
  EXPECT_EQ(ReadJsonBool(MakeJsonInt64(1), false), false);
  EXPECT_EQ(ReadJsonBool(MakeJsonBool(true), false), true);

  struct Int64Case {
    const char* name;
    JsonValue value;
    std::int64_t expected;
  };
  Int64Case int64Cases[] = {
      {"int64", MakeJsonInt64(-42), -42},
      {"uint64 in range", MakeJsonUInt64(42), 42},
      {"uint64 above the signed range", MakeJsonUInt64(std::numeric_limits<std::uint64_t>::max()), -1},
      {"uint64 2^63", MakeJsonUInt64(9223372036854775808ull), kMin},
      {"double 2^63", MakeJsonDouble(9223372036854775808.0), kMin},
      {"double -2^63", MakeJsonDouble(-9223372036854775808.0), kMin},
      {"double below 2^63", MakeJsonDouble(9223372036854774784.0), 9223372036854774784},
      {"double 2^64", MakeJsonDouble(18446744073709551616.0), kMin},
      {"double -2^64", MakeJsonDouble(-18446744073709551616.0), kMin},
      {"double 1e300", MakeJsonDouble(1e300), kMin},
      {"infinity", MakeJsonDouble(std::numeric_limits<double>::infinity()), kMin},
      {"NaN", MakeJsonDouble(std::numeric_limits<double>::quiet_NaN()), kMin},
      {"double -0.5", MakeJsonDouble(-0.5), 0},
      {"string", MakeJsonString("5"), 77},
      {"bool", MakeJsonBool(true), 77},
      {"null", MakeJsonNull(), 77},
      {"empty", JsonValue(), 77},
      {"object", MakeJsonObject(), 77},
  };
  for (const Int64Case& c : int64Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadJsonInt64(c.value, 77), c.expected);
    EXPECT_EQ(ReadJsonInt64OrZero(c.value), c.expected == 77 ? 0 : c.expected);
  }

  EXPECT_EQ(ReadJsonDouble(MakeJsonInt64(-3), 0), -3.0);
  EXPECT_EQ(ReadJsonDouble(MakeJsonDouble(0.25), 0), 0.25);
  EXPECT_EQ(ReadJsonDouble(MakeJsonString("1"), 8.5), 8.5);
  EXPECT_EQ(ReadJsonDouble(JsonRef(), 8.5), 8.5);
  EXPECT_EQ(ReadJsonString(MakeJsonString("v"), "f"), "v");
  EXPECT_EQ(ReadJsonString(MakeJsonInt64(1), "f"), "f");
  EXPECT_EQ(ReadJsonString(JsonRef(), "f"), "f");
}

TEST(JsonValue, ReadsMembers) {
  JsonValue object = MakeJsonObject();
  SetJsonStringMember(object, "s", "text");
  SetJsonBoolMember(object, "b", true);
  SetJsonMember(object, "i", MakeJsonInt64(1LL << 40));
  SetJsonDoubleMember(object, "d", 1.5);
  EXPECT_EQ(ReadJsonStringMember(object, "s", "f"), "text");
  EXPECT_EQ(ReadJsonStringMember(object, "b", "f"), "f");
  EXPECT_TRUE(ReadJsonBoolMember(object, "b", false));
  EXPECT_FALSE(ReadJsonBoolMember(object, "missing", false));
  EXPECT_EQ(ReadJsonInt64Member(object, "i", 0), 1LL << 40);
  EXPECT_EQ(ReadJsonInt64Member(object, "missing", -7), -7);  // The 32-bit fallback keeps its sign.
  EXPECT_EQ(ReadJsonInt64Member(object, "s", std::numeric_limits<std::int32_t>::min()), -2147483648LL);
  EXPECT_EQ(ReadJsonInt64MemberOrZero(object, "d"), 1);
  EXPECT_EQ(ReadJsonInt64MemberOrZero(object, "s"), 0);
  EXPECT_EQ(ReadJsonDoubleMember(object, "d", 0), 1.5);
  EXPECT_EQ(ReadJsonDoubleMember(object, "i", 0), 1099511627776.0);
  EXPECT_EQ(ReadJsonDoubleMember(JsonRef(), "i", 3), 3);
}

TEST(JsonValue, SetsMembersInPlaceOrAtTheEnd) {
  JsonValue object = MakeJsonObject();
  SetJsonIntMember(object, "a", 1);
  SetJsonIntMember(object, "b", -2);
  SetJsonStringMember(object, "a", "again");
  SetJsonUInt64Member(object, "c", 3);
  SetJsonStringViewMember(object, "d", std::string_view("xyz", 2));
  SetJsonCStringMember(object, "e", nullptr);
  SetJsonCStringMember(object, "f", "cs");
  EXPECT_EQ(SerializeJson(object, false), R"({"a":"again","b":-2,"c":3,"d":"xy","e":"","f":"cs"})");
  EXPECT_EQ(object.get()->members[1].value.get()->kind, JsonKind::kInt64);
}

TEST(JsonValue, SetJsonMemberChangesNothingWithoutObjectKeyOrValue) {
  JsonValue object = MakeJsonObject();
  SetJsonIntMember(object, "a", 1);
  SetJsonMember(object, "a", JsonValue());
  SetJsonMember(object, nullptr, MakeJsonInt64(2));
  EXPECT_EQ(SerializeJson(object, false), R"({"a":1})");
  JsonValue array = MakeJsonArray();
  SetJsonMember(array, "a", MakeJsonInt64(2));
  SetJsonBoolMember(JsonRef(), "a", true);
  EXPECT_EQ(SerializeJson(array, false), "[]");
}

TEST(JsonValue, SetsAKeyThatPointsIntoTheSameObject) {
  JsonValue object = MakeJsonObject();
  for (int i = 0; i < 20; ++i) SetJsonIntMember(object, ("key" + std::to_string(i)).c_str(), i);
  // A key that points into a stored key but is not equal to any: the new member gets a copy.
  const char* inner = object.get()->members[0].key.c_str() + 1;  // "ey0"
  SetJsonIntMember(object, inner, 99);
  EXPECT_EQ(object.get()->members.back().key, "ey0");
  EXPECT_EQ(ReadJsonInt64Member(object, "ey0", 0), 99);
}

TEST(JsonValue, AddsContainersUnderKeys) {
  JsonValue object = MakeJsonObject();
  SetJsonIntMember(object, "x", 1);
  JsonRef child = AddJsonObjectMember(object, "x");
  ASSERT_TRUE(IsJsonObject(child));
  SetJsonIntMember(child, "y", 2);
  JsonRef list = AddJsonArrayMember(object, "list");
  ASSERT_TRUE(IsJsonArray(list));
  AppendJsonString(list, "one");
  AppendJsonString(list, nullptr);
  AppendJsonStringCopy(list, std::string("two"));
  AppendJsonValue(list, JsonValue());
  AppendJsonValue(list, MakeJsonNull());
  JsonRef entry = AppendJsonObject(list);
  SetJsonBoolMember(entry, "z", false);
  EXPECT_EQ(SerializeJson(object, false), R"({"x":{"y":2},"list":["one","","two",null,{"z":false}]})");
  EXPECT_EQ(GetJsonSize(list), 5u);
  // The references stay valid as their containers grow: each node lives on the heap.
  for (int i = 0; i < 100; ++i) SetJsonIntMember(object, ("n" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(ReadJsonInt64Member(child, "y", 0), 2);

  EXPECT_FALSE(AddJsonObjectMember(list, "k"));
  EXPECT_FALSE(AddJsonArrayMember(object, nullptr));
  EXPECT_FALSE(AppendJsonObject(object));
  JsonValue text = MakeJsonString("t");
  AppendJsonValue(text, MakeJsonInt64(1));
  AppendJsonString(object, "t");
  EXPECT_EQ(SerializeJson(text, false), "\"t\"");
}

}  // namespace
}  // namespace brindle
