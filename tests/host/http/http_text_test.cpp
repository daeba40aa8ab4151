#include "host/http/http_text.h"

#include <gtest/gtest.h>

#include <string>

#include "host/http/http_request.h"

namespace brindle {
namespace {

// RFC 9110 section 5.6.2, byte by byte over all 256 values.
TEST(HttpTextTest, TokenCharactersAreExactlyTheTcharSet) {
  const std::string tchar =
      "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE(byte);
    EXPECT_EQ(IsTokenChar(c), byte != 0 && tchar.find(c) != std::string::npos);
  }
  EXPECT_FALSE(IsToken(""));
  EXPECT_TRUE(IsToken("X-Forwarded-For"));
  EXPECT_FALSE(IsToken("Host "));
}

TEST(HttpTextTest, HeaderNamesCompareWithoutRegardToAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : {Case{"content-length", "Content-Length", true}, Case{"host", "HOST", true},
                        Case{"host", "hosts", false}, Case{"hosu", "HOST", false}, Case{"", "", true},
                        Case{"x-a", "x_a", false}, Case{"\xc3\xa9", "\xc3\x89", false}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
  }
}

TEST(HttpTextTest, RequestHeadersAreFoundByAnyCaseOfTheirName) {
  HttpRequest request;
  request.headers = {{"host", "127.0.0.1:17581"}, {"x-forwarded-for", "100.64.0.2"}};
  EXPECT_EQ(GetRequestHeader(request, "X-Forwarded-For"), "100.64.0.2");
  EXPECT_EQ(GetRequestHeader(request, "HOST"), "127.0.0.1:17581");
  EXPECT_TRUE(HasRequestHeader(request, "x-FORWARDED-for"));
  EXPECT_FALSE(HasRequestHeader(request, "X-Forwarded"));
  EXPECT_EQ(GetRequestHeader(request, "Origin"), "");
}

}  // namespace
}  // namespace brindle
