/*
 * Checks the pure text rules that turn names and paths from a browser into names fit for a Windows
 * disk. SanitizeFileName repairs whatever it is given and still returns a name, whereas
 * SplitRelativePath refuses a doubtful path as a whole. The two percent decoders show the same
 * split: the lenient one keeps a broken escape as text and the strict one fails. Most tests are
 * tables whose trace names the failing input.
 */
#include "session/transfer/transfer_names.h"

#include <gtest/gtest.h>

#include "foundation/text.h"
#include "platform/kernel32/test_clock.h"

namespace brindle {
namespace {

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

TEST(SanitizeFileName, MakesHeaderNamesSafe) {
  struct Case {
    const char* header;
    const char16_t* expected;
  } cases[] = {
      {"..%2F..%2Fevil.txt", u"evil.txt"},
      {"..\\..\\evil.txt", u"evil.txt"},
      {"con", u"_con"},
      {"CON.txt", u"_CON.txt"},
      {"lpt9", u"_lpt9"},
      {"lpt0", u"lpt0"},
      {"a<b>.txt", u"a_b_.txt"},
      {"a:b|c?d*e\"f", u"a_b_c_d_e_f"},
      {"r%C3%A9sum%C3%A9.pdf", u"r\u00e9sum\u00e9.pdf"},
      {"100%.txt", u"100%.txt"},          // a lone '%' stays
      {"%zz.txt", u"%zz.txt"},
      {"  name.txt. . ", u"name.txt"},  // leading blanks, trailing dots and blanks go
      {"\tname", u"_name"},             // a tab is a control character first
      {"tab%09in", u"tab_in"},            // control characters after decoding
      {"report.pdf::$DATA", u"report.pdf__$DATA"},
  };
  // Decoding comes before the path is cut: "..%2F..%2Fevil.txt" becomes "../../evil.txt", of which
  // the last component stays. Cutting first would find no slash and keep the dots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(SanitizeFileName(c.header), c.expected);
  }
}

TEST(SanitizeFileName, EmptyNamesBecomeTimestamped) {
  // System time counts 100 ns ticks from 1601. 11644473600 seconds lead to 1970, and 1700000000
  // more give the Unix time seen in the expected name.
  platform::FreezeSystemTime((11644473600ull + 1700000000ull) * 10000000ull);
  // Each of these has nothing left after cleaning: "a/" ends in an empty component, and "%2E%2E"
  // decodes to dots that are then trimmed.
  for (const char* header : {"", "   ", ".", "..", "a/", "%2E%2E"}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(SanitizeFileName(header), u"file-1700000000");
  }
  platform::FreezeSystemTime(0);
}

TEST(IsReservedDosName, DeviceNamesWithAndWithoutExtensions) {
  struct Case {
    const char* name;
    bool reserved;
  } cases[] = {{"CON", true},   {"con", true},       {"Aux.txt", true},  {"nul.tar.gz", true}, {"PRN  ", true},
               {"COM1", true},  {"com9.log", true},  {"LPT5", true},     {"nul...", true},     {"con .txt", true},
               {"COM0", false}, {"COM10", false},    {"LPT", false},     {"CONSOLE", false},   {"xcon", false},
               {"", false},     {"COM\xc2\xb9", false}};
  // The name counts up to its first dot, without trailing blanks: "nul.tar.gz" gives "nul" and
  // "con .txt" gives "con". A port needs exactly one digit from 1 to 9, so "COM0" and "COM10" are
  // free.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsReservedDosName(c.name), c.reserved);
  }
}

TEST(SplitRelativePath, AcceptsFolderPathsAndRefusesEscapes) {
  using Segments = std::vector<std::string>;
  struct Case {
    std::string text;
    bool decode;
    std::optional<Segments> expected;
  } cases[] = {
      {"a/b.txt", false, Segments{"a", "b.txt"}},
      {"a\\b\\c.txt", false, Segments{"a", "b", "c.txt"}},
      {"Photos%2F2024%2Fx.jpg", true, Segments{"Photos", "2024", "x.jpg"}},
      {"a%2F..%2Fb", true, std::nullopt},
      {"a//b.txt", false, std::nullopt},
      {"/a.txt", false, std::nullopt},
      {"a.txt/", false, std::nullopt},
      {"a/../b.txt", false, std::nullopt},
      {"a/./b.txt", false, std::nullopt},
      {"c:x.txt", false, std::nullopt},
      {"a/b.txt:stream", false, std::nullopt},
      {"a/con/b.txt", false, std::nullopt},
      {"a /b.txt", false, std::nullopt},
      {"a./b.txt", false, std::nullopt},
      {"a/b\x7f", false, std::nullopt},
      {"a%zz/b", true, std::nullopt},
      {"a%zz/b", false, Segments{"a%zz", "b"}},
      {"a%2", true, std::nullopt},
      {"", false, std::nullopt},
  };
  // With decode set, "a%2F..%2Fb" is refused because its ".." appears once the slashes are
  // decoded. Without it a percent sign is an ordinary character, so "a%zz" passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitRelativePath(c.text, c.decode), c.expected);
  }
}

TEST(SplitRelativePath, LimitsOfSegmentsAndLength) {
  std::string path32, path33;
  // Thirty-two one-letter segments take only 63 bytes, so the count alone is tested here.
  for (int i = 0; i < 32; ++i) path32 += (i ? "/" : "") + std::string("d");
  path33 = path32 + "/d";
  EXPECT_EQ(SplitRelativePath(path32, false)->size(), 32u);
  EXPECT_FALSE(SplitRelativePath(path33, false));

  EXPECT_TRUE(SplitRelativePath(Repeat('a', 240), false));
  EXPECT_FALSE(SplitRelativePath(Repeat('a', 241), false));
  // 1024 bytes in all: four segments of 240 and one of 60, joined by four separators.
  const std::string longest = Repeat('a', 240) + "/" + Repeat('b', 240) + "/" + Repeat('c', 240) + "/" +
                              Repeat('d', 240) + "/" + Repeat('e', 60);
  ASSERT_EQ(longest.size(), 1024u);
  EXPECT_TRUE(SplitRelativePath(longest, false));
  // The last segment grows to 61 bytes, well under 240, so only the total of 1025 can refuse it.
  EXPECT_FALSE(SplitRelativePath(longest + "e", false));
}

TEST(PercentDecoding, StrictAndLenientForms) {
  EXPECT_EQ(PercentDecodeSegment("a%20b%2f%2F"), "a b//");
  EXPECT_EQ(PercentDecodeSegment("%C3%A9"), "\xc3\xa9");
  for (const char* bad : {"%", "%2", "%g0", "a%zz", "%%41"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PercentDecodeSegment(bad));
  }
  EXPECT_EQ(PercentDecodeLenient("%zz%41%"), "%zzA%");
  // The first percent sign has no two hex digits after it and stays; reading goes on at the very
  // next character, where "%41" becomes "A".
  EXPECT_EQ(PercentDecodeLenient("%%41"), "%A");
  // Built with a length because the literal "\0" would compare as an empty string.
  EXPECT_EQ(PercentDecodeLenient("%00"), std::string(1, '\0'));
}

TEST(FileStem, SplitsBeforeTheLastExtension) {
  struct Case {
    const char16_t* name;
    const char16_t* stem;
    const char16_t* extension;
  } cases[] = {{u"report.pdf", u"report", u".pdf"}, {u"archive.tar.gz", u"archive.tar", u".gz"},
               {u".profile", u".profile", u""},     {u"README", u"README", u""},
               {u".", u".", u""},                   {u"..", u"..", u""},
               {u".a.b", u".a", u".b"}};
  // A dot at the start opens no extension, so ".profile" is all stem, while ".a.b" splits at its
  // second dot. ".." is kept whole although its last dot is not the first character.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    const FileNameParts parts = FileStem(c.name);
    EXPECT_EQ(parts.stem, c.stem);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(TransferIds, CharactersAndLength) {
  EXPECT_TRUE(IsValidTransferId("abc-DEF_123"));
  EXPECT_TRUE(IsValidTransferId(Repeat('x', 48)));
  // 48 characters are the limit; 49 fail although each one is allowed.
  EXPECT_FALSE(IsValidTransferId(Repeat('x', 49)));
  EXPECT_FALSE(IsValidTransferId(""));
  EXPECT_FALSE(IsValidTransferId("a/b"));
  EXPECT_FALSE(IsValidTransferId("a.b"));
  EXPECT_EQ(JoinRelativePath({"a", "b", "c.txt"}), "a/b/c.txt");
  EXPECT_EQ(JoinRelativePath({}), "");
}

}  // namespace
}  // namespace brindle
