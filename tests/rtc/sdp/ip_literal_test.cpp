/*
 * Checks the address-literal predicates by running one list of texts through them and through the
 * C library, requiring the same verdict.
 */
#include "rtc/sdp/ip_literal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The C library's inet_pton is the oracle for what counts as a literal address.
TEST(IpLiteral, AgreesWithInetPton) {
  const char* texts[] = {
      "0.0.0.0", "192.168.1.5", "255.255.255.255", "256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.4 ",
      "1..2.3", "a.b.c.d", "100.64.0.1", "", "::", "::1", "1::", "fe80::1", "fe80::1%eth0", "fd7a:115c:a1e0::1",
      "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::", "::ffff:1.2.3.4", "::ffff:1.2.3", "1:2:3:4:5:6:1.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4", ":1::", "1:::2", "12345::", "g::", "::1:", "1:2", "abcd:ef01:2345:6789:abcd:ef01:2345:6789",
      "host.local", "4f2b1c6e-1234-4d2a-9a1e-2b3c4d5e6f70.local", "1::2::3", "::0.0.0.0", "[::1]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Sixteen bytes hold an IPv6 address, the larger of the two results; the bytes themselves are
    // not looked at.
    unsigned char buffer[16];
    // inet_pton returns 0 for malformed text, so only 1 counts as a match.
    EXPECT_EQ(IsIpv4Literal(text), inet_pton(AF_INET, text, buffer) == 1);
    EXPECT_EQ(IsIpv6Literal(text), inet_pton(AF_INET6, text, buffer) == 1);
  }
  EXPECT_FALSE(IsIpLiteral(nullptr));
}

}  // namespace
