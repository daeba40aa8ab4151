/*
 * Runs tables of names through the two path functions, pairing accepted spellings with refused
 * near misses. MakeSafeRelativePath must turn UTF-8 names with either slash into relative UTF-16
 * paths with backslashes, or return false. IsReservedDeviceName is then tested directly on single
 * names.
 */
#include "setup/payload/payload_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace brindle;

TEST(PayloadPathTest, SafeRelativePaths) {
  struct Case {
    std::string path;
    const char16_t* relative;  // Null: refused.
  };
  // The explicit length 3 keeps the NUL inside its string, where a plain literal would stop after
  // the first letter. The control character case is split in two literals because \x01b would be
  // read as the single byte 0x1B.
  const Case cases[] = {
      {"Brindle.exe", u"Brindle.exe"},
      {"Web/index.html", u"Web\\index.html"},
      {"./a//b", u"a\\b"},
      {"Web/", u"Web"},
      {"a\\b", u"a\\b"},
      {"caf\xc3\xa9/men\xc3\xbc.txt", u"caf\u00e9\\men\u00fc.txt"},
      {"a/COM0", u"a\\COM0"},
      {"a/CONSOLE", u"a\\CONSOLE"},
      {"a/com10", u"a\\com10"},
      {".hidden", u".hidden"},
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"../x", nullptr},
      {"a/../x", nullptr},
      {"a/..", nullptr},
      {"C:/x", nullptr},
      {"C:x", nullptr},
      {"/x", nullptr},
      {"\\x", nullptr},
      {"a/con.txt", nullptr},
      {"a/COM1", nullptr},
      {"lpt9.log", nullptr},
      {"a./b", nullptr},
      {"a/b.", nullptr},
      {"a /b", nullptr},
      {"a/b ", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"a\x01" "b", nullptr},
      {"a\x1f", nullptr},
      {"a\"b", nullptr},
      {"a*b", nullptr},
      {"a<b", nullptr},
      {"a>b", nullptr},
      {"a?b", nullptr},
      {"a|b", nullptr},
      {"a:stream", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::u16string relative = u"unchanged";
    EXPECT_EQ(MakeSafeRelativePath(c.path, &relative), c.relative != nullptr);
    if (c.relative != nullptr) {
      EXPECT_EQ(relative, std::u16string(c.relative));
    }
  }
}

TEST(PayloadPathTest, ReservedDeviceNames) {
  for (const char* name : {"CON", "con", "Prn", "AUX", "nul", "NUL.txt", "com1", "COM9", "LPT1", "lpt5.tar.gz"}) {
    EXPECT_TRUE(IsReservedDeviceName(name)) << name;
  }
  // Near misses: a digit 0, two digits or none, and a device name that stands after the dot
  // instead of before it.
  for (const char* name : {"COM0", "CONSOLE", "COM", "LPT", "COM10", "CO", "NULL", "xCON", "a.CON", "", "AUX1"}) {
    EXPECT_FALSE(IsReservedDeviceName(name)) << name;
  }
}

}  // namespace
