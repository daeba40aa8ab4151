#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_environment.h"

namespace {

using brindle::FindLastNonWhitespace;
using brindle::ReplaceAll;
using brindle::ToLowerAscii;
using brindle::TrimWhitespace;
using brindle::Utf8ToWide;
using brindle::WideToUtf8;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string HexUtf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return Hex(bytes);
}

// Runs a Python snippet over one hex string a line and returns its output lines.
std::vector<std::string> RunPythonOracle(const std::string& program, const std::vector<std::string>& inputLines) {
  brindle::test::ScopedTempDir folder;
  const auto script = folder.path() / "oracle.py";
  const auto input = folder.path() / "in.txt";
  const auto output = folder.path() / "out.txt";
  std::ofstream(script) << program;
  {
    std::ofstream in(input);
    for (const auto& line : inputLines) in << line << "\n";
  }
  const std::string command = "python3 '" + script.string() + "' < '" + input.string() + "' > '" + output.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> lines;
  std::ifstream out(output);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Utf8Corpus() {
  std::vector<std::string> corpus = {
      "a", "\x7f", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",
      "\xf0\x9f\x98\x80 smile", "\x80", "\xbf\xbf", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf",
      "\xed\xa0\x80", "\xed\xbf\xbf", "\xed\x9f\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xfc\x84\x80\x80\x80\x80", "\xfe", "\xff", "\xc2", "\xe2\x82",
      "\xf0\x9f\x98", "a\xe2\x82z", "\xe2\x82\xe2\x82\xac", "\xf0\x9f\xc2\x80", "\x61\xf1\x80\x80\xe1\x80\xc2\x62",
      "\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", std::string("nul\0inside", 10), "Grüße 日本語 한국어",
  };
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_int_distribution<int> byte(0, 255);
  // Bytes from the ranges where UTF-8 decoding decides something.
  const int interesting[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
                             0xdf, 0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const int n = length(random);
    for (int k = 0; k < n; ++k) bytes += static_cast<char>(i % 2 ? interesting[pick(random)] : byte(random));
    corpus.push_back(bytes);
  }
  return corpus;
}

TEST(TextTest, Utf8ToWideMatchesPythonsDecoder) {
  const std::vector<std::string> corpus = Utf8Corpus();
  std::vector<std::string> hex;
  for (const auto& bytes : corpus) hex.push_back(Hex(bytes));
  // CPython replaces each maximal subpart of an ill-formed sequence with one U+FFFD.
  const auto expected = RunPythonOracle(
      "import sys\n"
      "for line in sys.stdin:\n"
      "    print(bytes.fromhex(line.strip()).decode('utf-8', 'replace').encode('utf-16-le').hex())\n",
      hex);
  ASSERT_EQ(expected.size(), corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE("input " + hex[i]);
    EXPECT_EQ(HexUtf16(Utf8ToWide(corpus[i])), expected[i]);
  }
}

TEST(TextTest, WideToUtf8MatchesPythonsEncoder) {
  std::vector<std::u16string> corpus = {u"a", u"\u00e9", u"\u20ac", u"\U0001F600", u"\xd800", u"\xdc00",
                                        u"x\xd83dy", u"\xdc00\xd800", u"\xd83d\xde00\xd83d", u"\xffff"};
  std::mt19937 random(7);
  const char16_t units[] = {0x41, 0x7f, 0x80, 0x7ff, 0x800, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfffd};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(units)) - 1), length(1, 8);
  for (int i = 0; i < 2000; ++i) {
    std::u16string text;
    for (int k = length(random); k > 0; --k) text += units[pick(random)];
    corpus.push_back(text);
  }
  std::vector<std::string> hex;
  for (const auto& text : corpus) hex.push_back(HexUtf16(text));
  // The UTF-16 decoder turns each lone surrogate into U+FFFD, as WideCharToMultiByte does.
  const auto expected = RunPythonOracle(
      "import sys\n"
      "for line in sys.stdin:\n"
      "    print(bytes.fromhex(line.strip()).decode('utf-16-le', 'replace').encode('utf-8').hex())\n",
      hex);
  ASSERT_EQ(expected.size(), corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE("input " + hex[i]);
    EXPECT_EQ(Hex(WideToUtf8(corpus[i])), expected[i]);
  }
}

TEST(TextTest, EmptyConvertsToEmpty) {
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(WideToUtf8(u"\xd800"), "\xef\xbf\xbd");
}

TEST(TextTest, ReplaceAllResumesAfterTheReplacement) {
  struct Case {
    std::u16string text, pattern, replacement, expected;
  } cases[] = {
      {u"{n} connected", u"{n}", u"3", u"3 connected"},
      {u"{n}{n}", u"{n}", u"{n}{n}", u"{n}{n}{n}{n}"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"abc", u"x", u"y", u"abc"},
      {u"", u"{n}", u"1", u""},
      {u"x{name}y{name}", u"{name}", u"", u"xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text) + " / " + WideToUtf8(c.pattern));
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected);
  }
}

TEST(TextTest, ToLowerAsciiChangesOnlyAToZ) {
  EXPECT_EQ(ToLowerAscii("ZH-TW Az@[`{"), "zh-tw az@[`{");
  EXPECT_EQ(ToLowerAscii("\xc3\x84"), "\xc3\x84");  // Ä stays as it is.
}

TEST(TextTest, TrimWhitespaceStripsOnlyFourCharacters) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {" \t\r\nabc \t\r\n", "abc"}, {"   \t\t ", ""}, {"", ""}, {"\fabc\f", "\fabc\f"},
      {"a b", "a b"},               {"\vx", "\vx"},  {"x\n", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimWhitespace(c.text), c.expected);
  }
  EXPECT_EQ(FindLastNonWhitespace("ab \n"), 1u);
  EXPECT_EQ(FindLastNonWhitespace(" \t"), std::string::npos);
}

}  // namespace
