#include "foundation/json_value.h"

#include <cstring>
#include <limits>

namespace brindle {
namespace {

JsonValue MakeNode(JsonKind kind) {
  JsonValue value(new JsonNode{});
  value.get()->kind = kind;
  return value;
}

bool HasKind(JsonRef value, JsonKind kind) { return value && value->kind == kind; }

// The slot of the member with the given key, appended (holding an empty value) when absent.
JsonValue* MemberSlot(JsonNode& object, std::string_view key) {
  for (JsonMember& member : object.members) {
    if (member.key == key) return &member.value;
  }
  // The key is copied before the vector may grow, in case it points into the tree.
  std::string ownKey(key);
  object.members.push_back(JsonMember{std::move(ownKey), JsonValue()});
  return &object.members.back().value;
}

JsonRef AddContainerMember(JsonRef object, const char* key, JsonKind kind) {
  if (!IsJsonObject(object) || key == nullptr) return JsonRef();
  JsonValue* slot = MemberSlot(*object.get(), key);
  *slot = MakeNode(kind);
  return JsonRef(*slot);
}

}  // namespace

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // Detached first: the old node may own `other`.
    JsonNode* old = std::exchange(node_, std::exchange(other.node_, nullptr));
    delete old;
  }
  return *this;
}

JsonValue::~JsonValue() { delete node_; }

void DestroyJsonValue(JsonValue& value) { value = JsonValue(); }

JsonRef BorrowJsonValue(const JsonValue& value) { return JsonRef(value); }

JsonValue MakeJsonNull() { return MakeNode(JsonKind::kNull); }

JsonValue MakeJsonBool(bool value) {
  JsonValue node = MakeNode(JsonKind::kBool);
  node.get()->payload.boolean = value;
  return node;
}

JsonValue MakeJsonInt64(std::int64_t value) {
  JsonValue node = MakeNode(JsonKind::kInt64);
  node.get()->payload.int64 = value;
  return node;
}

JsonValue MakeJsonUInt64(std::uint64_t value) {
  JsonValue node = MakeNode(JsonKind::kUInt64);
  node.get()->payload.uint64 = value;
  return node;
}

JsonValue MakeJsonDouble(double value) {
  JsonValue node = MakeNode(JsonKind::kDouble);
  node.get()->payload.number = value;
  return node;
}

JsonValue MakeJsonString(std::string value) {
  JsonValue node = MakeNode(JsonKind::kString);
  node.get()->string = std::move(value);
  return node;
}

JsonValue MakeJsonArray() { return MakeNode(JsonKind::kArray); }
JsonValue NewJsonArray() { return MakeJsonArray(); }
JsonValue MakeJsonObject() { return MakeNode(JsonKind::kObject); }
JsonValue NewJsonObject() { return MakeJsonObject(); }
JsonValue InitEmptyJsonValue() { return JsonValue(); }

bool IsJsonObject(JsonRef value) { return HasKind(value, JsonKind::kObject); }
bool IsJsonString(JsonRef value) { return HasKind(value, JsonKind::kString); }
bool IsJsonArray(JsonRef value) { return HasKind(value, JsonKind::kArray); }
bool IsJsonBool(JsonRef value) { return HasKind(value, JsonKind::kBool); }

bool IsJsonInteger(JsonRef value) {
  return HasKind(value, JsonKind::kInt64) || HasKind(value, JsonKind::kUInt64);
}

bool IsJsonNumber(JsonRef value) { return IsJsonInteger(value) || HasKind(value, JsonKind::kDouble); }
bool IsJsonValueObject(const JsonValue& value) { return IsJsonObject(value); }
bool HasJsonValue(const JsonValue& value) { return static_cast<bool>(value); }

std::size_t GetJsonSize(JsonRef value) {
  if (IsJsonArray(value)) return value->elements.size();
  if (IsJsonObject(value)) return value->members.size();
  return 0;
}

JsonRef FindJsonMember(JsonRef value, const char* key) {
  if (key == nullptr) return JsonRef();
  return GetJsonMemberByView(value, std::string_view(key, std::strlen(key)));
}

JsonRef GetJsonMember(JsonRef value, const char* key) { return FindJsonMember(value, key); }
JsonRef GetJsonValueMember(const JsonValue& value, const char* key) { return FindJsonMember(value, key); }

JsonRef GetJsonMemberByView(JsonRef value, std::string_view key) {
  if (!IsJsonObject(value)) return JsonRef();
  for (const JsonMember& member : value->members) {
    if (member.key == key) return JsonRef(member.value);
  }
  return JsonRef();
}

std::string ReadJsonString(JsonRef value, std::string_view fallback) {
  return IsJsonString(value) ? value->string : std::string(fallback);
}

bool ReadJsonBool(JsonRef value, bool fallback) { return IsJsonBool(value) ? value->payload.boolean : fallback; }

std::int64_t ReadJsonInt64(JsonRef value, std::int64_t fallback) {
  if (!value) return fallback;
  switch (value->kind) {
    case JsonKind::kInt64:
      return value->payload.int64;
    case JsonKind::kUInt64:
      return static_cast<std::int64_t>(value->payload.uint64);
    case JsonKind::kDouble: {
      // Checked before the conversion, which is undefined outside the range; NaN fails both tests.
      const double number = value->payload.number;
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (number >= -kTwoTo63 && number < kTwoTo63) return static_cast<std::int64_t>(number);
      return std::numeric_limits<std::int64_t>::min();
    }
    default:
      return fallback;
  }
}

std::int64_t ReadJsonInt64OrZero(JsonRef value) { return ReadJsonInt64(value, 0); }

double ReadJsonDouble(JsonRef value, double fallback) {
  if (!value) return fallback;
  switch (value->kind) {
    case JsonKind::kInt64:
      return static_cast<double>(value->payload.int64);
    case JsonKind::kUInt64:
      return static_cast<double>(value->payload.uint64);
    case JsonKind::kDouble:
      return value->payload.number;
    default:
      return fallback;
  }
}

std::string ReadJsonStringMember(JsonRef object, const char* key, std::string_view fallback) {
  return ReadJsonString(FindJsonMember(object, key), fallback);
}

bool ReadJsonBoolMember(JsonRef object, const char* key, bool fallback) {
  return ReadJsonBool(FindJsonMember(object, key), fallback);
}

std::int64_t ReadJsonInt64Member(JsonRef object, const char* key, std::int32_t fallback) {
  return ReadJsonInt64(FindJsonMember(object, key), fallback);
}

std::int64_t ReadJsonInt64MemberOrZero(JsonRef object, const char* key) {
  return ReadJsonInt64OrZero(FindJsonMember(object, key));
}

double ReadJsonDoubleMember(JsonRef object, const char* key, double fallback) {
  return ReadJsonDouble(FindJsonMember(object, key), fallback);
}

void SetJsonMember(JsonRef object, const char* key, JsonValue value) {
  if (!IsJsonObject(object) || key == nullptr || !value) return;
  *MemberSlot(*object.get(), key) = std::move(value);
}

void SetJsonBoolMember(JsonRef object, const char* key, bool value) { SetJsonMember(object, key, MakeJsonBool(value)); }

void SetJsonIntMember(JsonRef object, const char* key, std::int32_t value) {
  SetJsonMember(object, key, MakeJsonInt64(value));
}

void SetJsonUInt64Member(JsonRef object, const char* key, std::uint64_t value) {
  SetJsonMember(object, key, MakeJsonUInt64(value));
}

void SetJsonDoubleMember(JsonRef object, const char* key, double value) {
  SetJsonMember(object, key, MakeJsonDouble(value));
}

void SetJsonStringMember(JsonRef object, const char* key, const std::string& value) {
  SetJsonMember(object, key, MakeJsonString(value));
}

void SetJsonStringViewMember(JsonRef object, const char* key, std::string_view value) {
  SetJsonMember(object, key, MakeJsonString(std::string(value)));
}

void SetJsonCStringMember(JsonRef object, const char* key, const char* value) {
  SetJsonMember(object, key, MakeJsonString(value != nullptr ? std::string(value) : std::string()));
}

JsonRef AddJsonObjectMember(JsonRef object, const char* key) {
  return AddContainerMember(object, key, JsonKind::kObject);
}

JsonRef AddJsonArrayMember(JsonRef object, const char* key) {
  return AddContainerMember(object, key, JsonKind::kArray);
}

JsonRef AppendJsonObject(JsonRef array) {
  if (!IsJsonArray(array)) return JsonRef();
  array->elements.push_back(MakeJsonObject());
  return JsonRef(array->elements.back());
}

void AppendJsonValue(JsonRef array, JsonValue value) {
  if (!IsJsonArray(array) || !value) return;
  array->elements.push_back(std::move(value));
}

void AppendJsonString(JsonRef array, const char* text) {
  AppendJsonValue(array, MakeJsonString(text != nullptr ? std::string(text) : std::string()));
}

void AppendJsonStringCopy(JsonRef array, const std::string& text) { AppendJsonValue(array, MakeJsonString(text)); }

}  // namespace brindle
