/*
 * Runs RedactTokens over one table of texts, first narrow and then as UTF-16, and expects the same
 * result from both; a second test looks only at the two ends of the help address.
 */
#include "panel/troubleshooting_text.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

TEST(TroubleshootingTextTest, RedactTokensHidesEveryPasscodeAndKeepsTheLinksShape) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  // The name counts only where a word begins, so "mytoken=" and "_token=" stay. The value ends at
  // white space, &, a comma, a semicolon, a quote or a closing bracket.
  const Case cases[] = {
      {"http://192.168.1.5:7444/?token=0123abcd&lang=en", "http://192.168.1.5:7444/?token=<redacted>&lang=en"},
      {"TOKEN=secret rest", "token=<redacted> rest"},
      {"mytoken=keep", "mytoken=keep"},
      {"_token=keep", "_token=keep"},
      {"a token=", "a token=<redacted>"},
      {"(token=abc) [token=def] 'token=ghi' \"token=jkl\" `token=mno`",
       "(token=<redacted>) [token=<redacted>] 'token=<redacted>' \"token=<redacted>\" `token=<redacted>`"},
      {"token=a,token=b;token=c\ttoken=d\r\ntoken=e", "token=<redacted>,token=<redacted>;token=<redacted>\ttoken=<redacted>\r\ntoken=<redacted>"},
      {"?token=runs to the end", "?token=<redacted> to the end"},
      {"?token=value-to-the-end", "?token=<redacted>"},
      {"token:abc token =abc", "token:abc token =abc"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RedactTokens(std::string_view(c.text)), c.redacted);
    std::u16string wide;
    // Widening by a plain cast holds for ASCII only, so the rows of the table must stay ASCII.
    for (const char* p = c.text; *p; ++p) wide += static_cast<char16_t>(*p);
    std::u16string expected;
    for (const char* p = c.redacted; *p; ++p) expected += static_cast<char16_t>(*p);
    EXPECT_EQ(RedactTokens(std::u16string_view(wide)), expected);
  }
  // The emoji takes two UTF-16 units; the value must go whole, up to the &.
  EXPECT_EQ(RedactTokens(std::u16string_view(u"Ürl ?token=ä€😀&x")), u"Ürl ?token=<redacted>&x");
}

TEST(TroubleshootingTextTest, TheHelpPageIsTheSkillFile) {
  EXPECT_TRUE(std::string_view(TroubleshootingHelpUrl).starts_with("https://"));
  EXPECT_TRUE(std::string_view(TroubleshootingHelpUrl).ends_with("/SKILL.md"));
}

}  // namespace
}  // namespace brindle
