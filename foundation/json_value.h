// The program's JSON value tree: one heap node per value, owned through JsonValue and borrowed
// through JsonRef. Values are plain data without locks: a tree is used by one thread at a time or
// guarded by its owner's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindle {

enum class JsonKind : std::uint8_t {
  kNull = 0,
  kBool = 1,
  kInt64 = 2,
  kUInt64 = 3,  // Only for integers above the signed range.
  kDouble = 4,
  kString = 5,  // UTF-8.
  kArray = 6,
  kObject = 7,
};

struct JsonNode;

// Owns one node and, through it, the whole subtree. Empty (no node) means absent or a failed
// parse, and is the state after a move.
class JsonValue {
 public:
  JsonValue() = default;
  explicit JsonValue(JsonNode* node) : node_(node) {}
  JsonValue(JsonValue&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  JsonValue& operator=(JsonValue&& other) noexcept;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  ~JsonValue();

  JsonNode* get() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  JsonNode* node_ = nullptr;
};

struct JsonMember {
  std::string key;  // UTF-8; unique within its object.
  JsonValue value;
};

// Zeroed when created; only the field of its kind is used.
struct JsonNode {
  JsonKind kind = JsonKind::kNull;
  union Payload {
    bool boolean;
    std::int64_t int64;
    std::uint64_t uint64;
    double number;
  } payload{};
  std::string string;
  std::vector<JsonValue> elements;
  std::vector<JsonMember> members;  // In insertion order.
};

// A borrowed node, null meaning absent. Valid while the tree that holds the node is alive.
class JsonRef {
 public:
  JsonRef() = default;
  explicit JsonRef(JsonNode* node) : node_(node) {}
  JsonRef(const JsonValue& value) : node_(value.get()) {}  // NOLINT: borrowing is implicit.

  JsonNode* get() const { return node_; }
  JsonNode* operator->() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  JsonNode* node_ = nullptr;
};

// Frees the node and all its children; the value is empty afterwards.
void DestroyJsonValue(JsonValue& value);
JsonRef BorrowJsonValue(const JsonValue& value);

JsonValue MakeJsonNull();
JsonValue MakeJsonBool(bool value);
JsonValue MakeJsonInt64(std::int64_t value);
JsonValue MakeJsonUInt64(std::uint64_t value);
JsonValue MakeJsonDouble(double value);
JsonValue MakeJsonString(std::string value);
JsonValue MakeJsonArray();
JsonValue NewJsonArray();
JsonValue MakeJsonObject();
JsonValue NewJsonObject();
JsonValue InitEmptyJsonValue();

// Each is false for a null reference.
bool IsJsonObject(JsonRef value);
bool IsJsonString(JsonRef value);
bool IsJsonArray(JsonRef value);
bool IsJsonBool(JsonRef value);
bool IsJsonInteger(JsonRef value);
bool IsJsonNumber(JsonRef value);
bool IsJsonValueObject(const JsonValue& value);
bool HasJsonValue(const JsonValue& value);
// Elements of an array or members of an object; 0 for anything else.
std::size_t GetJsonSize(JsonRef value);

// The value of the first member whose key equals `key` byte for byte; null when `value` is not an
// object, `key` is null or nothing matches. Lookup is linear.
JsonRef FindJsonMember(JsonRef value, const char* key);
JsonRef GetJsonMember(JsonRef value, const char* key);
JsonRef GetJsonValueMember(const JsonValue& value, const char* key);
JsonRef GetJsonMemberByView(JsonRef value, std::string_view key);

// Readers give the fallback for a null reference or a value of another kind.
std::string ReadJsonString(JsonRef value, std::string_view fallback);
bool ReadJsonBool(JsonRef value, bool fallback);
// Integers keep their 64 bits (a uint64 above the signed range reads as negative); a double is
// truncated toward zero, and one outside the signed range gives the minimum value.
std::int64_t ReadJsonInt64(JsonRef value, std::int64_t fallback);
std::int64_t ReadJsonInt64OrZero(JsonRef value);
double ReadJsonDouble(JsonRef value, double fallback);

std::string ReadJsonStringMember(JsonRef object, const char* key, std::string_view fallback);
bool ReadJsonBoolMember(JsonRef object, const char* key, bool fallback);
std::int64_t ReadJsonInt64Member(JsonRef object, const char* key, std::int32_t fallback);
std::int64_t ReadJsonInt64MemberOrZero(JsonRef object, const char* key);
double ReadJsonDoubleMember(JsonRef object, const char* key, double fallback);

// Consumes `value`. On an object with a key and a value, replaces the value of the member with an
// equal key in place or appends a new member; otherwise the value is destroyed and nothing changes.
void SetJsonMember(JsonRef object, const char* key, JsonValue value);
void SetJsonBoolMember(JsonRef object, const char* key, bool value);
void SetJsonIntMember(JsonRef object, const char* key, std::int32_t value);
void SetJsonUInt64Member(JsonRef object, const char* key, std::uint64_t value);
void SetJsonDoubleMember(JsonRef object, const char* key, double value);
void SetJsonStringMember(JsonRef object, const char* key, const std::string& value);
void SetJsonStringViewMember(JsonRef object, const char* key, std::string_view value);
void SetJsonCStringMember(JsonRef object, const char* key, const char* value);  // Null gives "".

// A new empty object or array under the key (replacing a member of that key); null when `object`
// is not an object or `key` is null.
JsonRef AddJsonObjectMember(JsonRef object, const char* key);
JsonRef AddJsonArrayMember(JsonRef object, const char* key);

// Appends a new empty object; null when `array` is not an array.
JsonRef AppendJsonObject(JsonRef array);
// Consumes `value`; nothing when `array` is not an array or the value is empty.
void AppendJsonValue(JsonRef array, JsonValue value);
void AppendJsonString(JsonRef array, const char* text);  // Null gives "".
void AppendJsonStringCopy(JsonRef array, const std::string& text);

}  // namespace brindle
