// Seeded random JSON documents of every kind, for the round-trip and oracle tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "foundation/json_value.h"

namespace brindle::test {

class DocumentGenerator {
 public:
  explicit DocumentGenerator(std::uint64_t seed) : random_(seed) {}

  JsonValue Value(int depth) {
    const int kinds = depth < 6 ? 8 : 6;
    switch (Below(kinds)) {
      case 0:
        return MakeJsonNull();
      case 1:
        return MakeJsonBool(Below(2) == 1);
      case 2:
        return MakeJsonInt64(static_cast<std::int64_t>(random_()) >> Below(64));
      case 3:
        return MakeJsonUInt64(random_() | (1ull << 63));
      case 4:
        return MakeJsonDouble(Double());
      case 5:
        return MakeJsonString(Text());
      case 6: {
        JsonValue array = MakeJsonArray();
        for (int i = Below(6); i > 0; --i) AppendJsonValue(array, Value(depth + 1));
        return array;
      }
      default: {
        JsonValue object = MakeJsonObject();
        for (int i = Below(6); i > 0; --i) SetJsonMember(object, Text().c_str(), Value(depth + 1));
        return object;
      }
    }
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  double Double() {
    for (;;) {
      double value;
      if (Below(2) == 0) {
        const std::uint64_t bits = random_();
        std::memcpy(&value, &bits, sizeof(value));
      } else {
        value = static_cast<double>(static_cast<std::int32_t>(random_())) / 1000.0;
      }
      if (std::isfinite(value)) return value;
    }
  }

  // Any scalar value, weighted towards ASCII and control characters, as UTF-8 without a zero
  // byte (keys are zero-terminated when set).
  std::string Text() {
    std::string text;
    for (int i = Below(12); i > 0; --i) {
      std::uint32_t codePoint;
      switch (Below(5)) {
        case 0:
          codePoint = 1 + Below(0x1F);
          break;
        case 1:
          codePoint = 0x20 + Below(0x60);
          break;
        case 2:
          codePoint = 0x80 + Below(0x800 - 0x80);
          break;
        case 3:
          codePoint = 0x800 + Below(0x10000 - 0x800);
          if (codePoint >= 0xD800 && codePoint <= 0xDFFF) codePoint = '"';
          break;
        default:
          codePoint = 0x10000 + Below(0x110000 - 0x10000);
          break;
      }
      Append(text, codePoint);
    }
    return text;
  }

  static void Append(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::mt19937_64 random_;
};

}  // namespace brindle::test
