#include "foundation/json_parser.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "platform/base/c_locale_number.h"

namespace brindle {
namespace {

// Deeper documents are refused: 64 nested arrays and objects parse, the 65th level fails. This
// also bounds the recursion of the parser, the writer and the destructor on parsed trees.
constexpr int kMaxDepth = 64;
// Number texts up to this length are converted from a stack copy, longer ones from a heap copy.
constexpr std::size_t kStackNumberBytes = 127;
// Objects with more members than this find duplicate keys through a hash index, so that a large
// object costs linear time instead of quadratic; smaller ones are searched in order.
constexpr std::size_t kLinearMemberSearch = 16;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence of two to four bytes at `p` (Unicode table 3-7), or 0.
std::size_t MultiByteSequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // Range of the second byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // Overlong.
    if (lead == 0xED) high = 0x9F;  // Encoded surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // Overlong.
    if (lead == 0xF4) high = 0x8F;  // Above U+10FFFF.
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// Finds an earlier member with the same key in a large object.
class MemberIndex {
 public:
  // Returns the index of the member with `key`, or records `newIndex` for it and returns npos.
  std::size_t FindOrAdd(const std::vector<JsonMember>& members, const std::string& key, std::size_t newIndex) {
    if (!built_) {
      for (std::size_t i = 0; i < newIndex; ++i) byHash_.emplace(Hash(members[i].key), i);
      built_ = true;
    }
    const std::size_t hash = Hash(key);
    auto [first, last] = byHash_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (members[it->second].key == key) return it->second;
    }
    byHash_.emplace(hash, newIndex);
    return npos;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t Hash(const std::string& key) { return std::hash<std::string>{}(key); }

  bool built_ = false;
  std::unordered_multimap<std::size_t, std::size_t> byHash_;
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view text)
      : cursor_(reinterpret_cast<const unsigned char*>(text.data())), end_(cursor_ + text.size()) {}

  JsonValue ParseDocument() {
    JsonValue value;
    SkipWhitespace();
    if (!ParseValue(value)) return JsonValue();
    SkipWhitespace();
    if (cursor_ != end_) return JsonValue();
    return value;
  }

 private:
  bool AtEnd() const { return cursor_ == end_; }

  void SkipWhitespace() {
    while (!AtEnd() && IsWhitespace(*cursor_)) ++cursor_;
  }

  bool ParseValue(JsonValue& out) {
    if (AtEnd()) return false;
    switch (*cursor_) {
      case '"': {
        std::string text;
        if (!ParseString(text)) return false;
        out = MakeJsonString(std::move(text));
        return true;
      }
      case '[':
        return ParseArray(out);
      case '{':
        return ParseObject(out);
      case 't':
        return ParseLiteral("true", MakeJsonBool(true), out);
      case 'f':
        return ParseLiteral("false", MakeJsonBool(false), out);
      case 'n':
        return ParseLiteral("null", MakeJsonNull(), out);
      default:
        if (*cursor_ == '-' || IsDigit(*cursor_)) return ParseNumber(out);
        return false;
    }
  }

  bool ParseLiteral(std::string_view word, JsonValue value, JsonValue& out) {
    if (static_cast<std::size_t>(end_ - cursor_) < word.size()) return false;
    if (std::memcmp(cursor_, word.data(), word.size()) != 0) return false;
    cursor_ += word.size();
    out = std::move(value);
    return true;
  }

  bool EnterContainer() { return ++depth_ <= kMaxDepth; }

  enum class ListStep { kNext, kClosed, kFail };

  // After an element or member: whitespace, then the closing bracket or a comma and whitespace.
  ListStep AfterItem(char close) {
    SkipWhitespace();
    if (AtEnd()) return ListStep::kFail;
    const unsigned char c = *cursor_++;
    if (c == close) return ListStep::kClosed;
    if (c != ',') return ListStep::kFail;
    SkipWhitespace();
    return ListStep::kNext;
  }

  bool ParseArray(JsonValue& out) {
    if (!EnterContainer()) return false;
    ++cursor_;
    JsonValue array = MakeJsonArray();
    std::vector<JsonValue>& elements = array.get()->elements;
    SkipWhitespace();
    if (!AtEnd() && *cursor_ == ']') {
      ++cursor_;
    } else {
      while (true) {
        JsonValue element;
        if (!ParseValue(element)) return false;
        elements.push_back(std::move(element));
        const ListStep step = AfterItem(']');
        if (step == ListStep::kFail) return false;
        if (step == ListStep::kClosed) break;
      }
    }
    --depth_;
    elements.shrink_to_fit();  // the growth slack of a large array would outlive the parse
    out = std::move(array);
    return true;
  }

  bool ParseObject(JsonValue& out) {
    if (!EnterContainer()) return false;
    ++cursor_;
    JsonValue object = MakeJsonObject();
    std::vector<JsonMember>& members = object.get()->members;
    MemberIndex index;
    SkipWhitespace();
    if (!AtEnd() && *cursor_ == '}') {
      ++cursor_;
    } else {
      while (true) {
        if (AtEnd() || *cursor_ != '"') return false;
        std::string key;
        if (!ParseString(key)) return false;
        SkipWhitespace();
        if (AtEnd() || *cursor_ != ':') return false;
        ++cursor_;
        SkipWhitespace();
        JsonValue value;
        if (!ParseValue(value)) return false;
        // A repeated key keeps its first position and takes the last value.
        const std::size_t existing = FindMember(members, key, index);
        if (existing != MemberIndex::npos) {
          members[existing].value = std::move(value);
        } else {
          members.push_back(JsonMember{std::move(key), std::move(value)});
        }
        const ListStep step = AfterItem('}');
        if (step == ListStep::kFail) return false;
        if (step == ListStep::kClosed) break;
      }
    }
    --depth_;
    members.shrink_to_fit();
    out = std::move(object);
    return true;
  }

  static std::size_t FindMember(const std::vector<JsonMember>& members, const std::string& key, MemberIndex& index) {
    if (members.size() < kLinearMemberSearch) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].key == key) return i;
      }
      return MemberIndex::npos;
    }
    return index.FindOrAdd(members, key, members.size());
  }

  bool ParseString(std::string& out) {
    ++cursor_;  // The opening quotation mark.
    while (true) {
      // Plain bytes and well-formed multi-byte sequences are copied in one run.
      const unsigned char* run = cursor_;
      while (!AtEnd()) {
        const unsigned char c = *cursor_;
        if (c >= 0x80) {
          const std::size_t length = MultiByteSequenceLength(cursor_, end_);
          if (length == 0) return false;
          cursor_ += length;
          continue;
        }
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++cursor_;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cursor_ - run));
      if (AtEnd()) return false;
      const unsigned char c = *cursor_;
      if (c == '"') {
        ++cursor_;
        return true;
      }
      if (c != '\\') return false;  // A control byte.
      if (!ParseEscape(out)) return false;
    }
  }

  bool ParseEscape(std::string& out) {
    ++cursor_;  // The backslash.
    if (AtEnd()) return false;
    const unsigned char c = *cursor_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += static_cast<char>(c);
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return ParseUnicodeEscape(out);
      default:
        return false;
    }
  }

  // After "\u": four hexadecimal digits, and for a high surrogate the escaped low one at once
  // (RFC 8259 section 7).
  bool ParseUnicodeEscape(std::string& out) {
    std::uint32_t codePoint = 0;
    if (!ReadHex4(codePoint)) return false;
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      if (end_ - cursor_ < 2 || cursor_[0] != '\\' || cursor_[1] != 'u') return false;
      cursor_ += 2;
      std::uint32_t low = 0;
      if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, codePoint);
    return true;
  }

  bool ReadHex4(std::uint32_t& value) {
    if (end_ - cursor_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(*cursor_++);
      if (digit < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool SkipDigits() {
    if (AtEnd() || !IsDigit(*cursor_)) return false;
    while (!AtEnd() && IsDigit(*cursor_)) ++cursor_;
    return true;
  }

  bool ParseNumber(JsonValue& out) {
    const unsigned char* start = cursor_;
    const bool negative = *cursor_ == '-';
    if (negative) ++cursor_;
    if (AtEnd() || !IsDigit(*cursor_)) return false;
    std::uint64_t magnitude = 0;
    bool fitsInteger = true;
    if (*cursor_ == '0') {
      ++cursor_;  // A leading zero ends the integer part.
    } else {
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      while (!AtEnd() && IsDigit(*cursor_)) {
        const unsigned digit = *cursor_ - '0';
        if (fitsInteger && magnitude > (kMax - digit) / 10) fitsInteger = false;
        if (fitsInteger) magnitude = magnitude * 10 + digit;
        ++cursor_;
      }
    }
    if (!AtEnd() && *cursor_ == '.') {
      fitsInteger = false;
      ++cursor_;
      if (!SkipDigits()) return false;
    }
    if (!AtEnd() && (*cursor_ == 'e' || *cursor_ == 'E')) {
      fitsInteger = false;
      ++cursor_;
      if (!AtEnd() && (*cursor_ == '+' || *cursor_ == '-')) ++cursor_;
      if (!SkipDigits()) return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(cursor_ - start));
    if (fitsInteger) {
      constexpr std::uint64_t kSignedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!negative) {
        out = magnitude <= kSignedMax ? MakeJsonInt64(static_cast<std::int64_t>(magnitude)) : MakeJsonUInt64(magnitude);
        return true;
      }
      if (magnitude <= kSignedMax) {
        out = MakeJsonInt64(-static_cast<std::int64_t>(magnitude));
        return true;
      }
      if (magnitude == kSignedMax + 1) {
        out = MakeJsonInt64(std::numeric_limits<std::int64_t>::min());
        return true;
      }
    }
    return ConvertDouble(text, out);
  }

  // strtod under the "C" locale, so that the user's decimal separator never applies. Overflow
  // fails; underflow to zero or a subnormal is accepted.
  static bool ConvertDouble(std::string_view text, JsonValue& out) {
    char stackCopy[kStackNumberBytes + 1];
    std::string heapCopy;
    const char* copy = stackCopy;
    if (text.size() <= kStackNumberBytes) {
      std::memcpy(stackCopy, text.data(), text.size());
      stackCopy[text.size()] = '\0';
    } else {
      heapCopy.assign(text);
      copy = heapCopy.c_str();
    }
    const platform::CLocaleDouble result = platform::StrtodCLocale(copy);
    if (result.end != copy + text.size()) return false;
    if (result.rangeError ? std::isinf(result.value) : !std::isfinite(result.value)) return false;
    out = MakeJsonDouble(result.value);
    return true;
  }

  const unsigned char* cursor_;
  const unsigned char* const end_;
  int depth_ = 0;
};

}  // namespace

JsonValue ParseJson(std::string_view text) {
  if (text.empty()) return JsonValue();
  return JsonParser(text).ParseDocument();
}

JsonValue ParseJsonString(const std::string& text) { return ParseJson(text); }

}  // namespace brindle
