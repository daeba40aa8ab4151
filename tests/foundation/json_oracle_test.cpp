// Our parser against nlohmann-json on generated and mutated texts: both accept the same texts
// (nlohmann also follows RFC 8259 strictly: no comments, strict UTF-8, finite numbers) and read
// the same data from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "tests/foundation/json_document_generator.h"

namespace brindle {
namespace {

// Bytes that change what a JSON text means or whether it is one.
constexpr char kInteresting[] = "{}[],:\"\\u/0123456789-+.eE tfnalrs\t\n\r\f\x01\x7F\x80\xBF\xC0\xC2\xE0\xED\xF0\xF4\xF5\xFF";

std::string Mutate(std::string text, std::mt19937_64& random) {
  const int edits = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < edits; ++i) {
    const char byte = kInteresting[random() % (sizeof(kInteresting) - 1)];
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 3) {
      case 0:
        text.insert(at, 1, byte);
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        if (at < text.size()) text[at] = byte;
        break;
    }
  }
  return text;
}

void ExpectSameAsOracle(const std::string& text) {
  const JsonValue ours = ParseJson(text);
  const bool oracleAccepts = nlohmann::json::accept(text);
  ASSERT_EQ(HasJsonValue(ours), oracleAccepts) << "text: " << text;
  if (!oracleAccepts) return;
  // nlohmann's objects are ordered maps whose repeated keys keep the last value, as ours do.
  ASSERT_EQ(nlohmann::json::parse(SerializeJson(ours, false)), nlohmann::json::parse(text)) << "text: " << text;
}

TEST(JsonOracle, AcceptsAndReadsWhatNlohmannDoes) {
  std::mt19937_64 random(7);
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::DocumentGenerator generator(seed);
    const std::string text = SerializeJson(generator.Value(0), seed % 2 == 0);
    ExpectSameAsOracle(text);
    for (int i = 0; i < 20; ++i) ExpectSameAsOracle(Mutate(text, random));
  }
}

TEST(JsonOracle, AgreesOnNumberTexts) {
  std::mt19937_64 random(11);
  const char kNumberBytes[] = "0123456789-+.eE";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = 1 + static_cast<int>(random() % 24); n > 0; --n) text += kNumberBytes[random() % 15];
    SCOPED_TRACE(text);
    ExpectSameAsOracle(text);
  }
  for (const char* text : {"1e400", "-1e400", "1e-400", "18446744073709551616", "-9223372036854775809",
                           "9223372036854775808", "123456789012345678901234567890"}) {
    SCOPED_TRACE(text);
    ExpectSameAsOracle(text);
  }
}

}  // namespace
}  // namespace brindle
