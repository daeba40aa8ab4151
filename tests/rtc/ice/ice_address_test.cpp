/*
 * Checks the address helpers where IPv4, IPv6 and IPv4-mapped IPv6 meet. Tables of addresses,
 * built with the Ipv4 and Ipv6 test helpers, cover three jobs: recognising tailnet ranges,
 * converting an address to the family of the socket, and comparing two addresses. A mapped address
 * has to count as the IPv4 address inside it in all three.
 */
#include "rtc/ice/ice_address.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/rtc/ice/stun_test_support.h"

namespace {

using namespace brindle::stun_test;

TEST(IceAddress, TailnetRanges) {
  struct Case {
    Address address;
    bool tailnet;
  };
  const Case cases[] = {
      {Ipv4("100.64.0.0", 1), true},           {Ipv4("100.127.255.255", 1), true},
      {Ipv4("100.101.102.103", 1), true},      {Ipv4("100.63.255.255", 1), false},
      {Ipv4("100.128.0.0", 1), false},         {Ipv4("192.168.1.5", 1), false},
      {Ipv6("::ffff:100.64.1.1", 1), true},    {Ipv6("::ffff:192.168.1.5", 1), false},
      {Ipv6("fd7a:115c:a1e0::1", 1), true},    {Ipv6("fd7a:115c:a1e0:ffff::1", 1), true},
      {Ipv6("fd7a:115c:a1e1::1", 1), false},   {Ipv6("::1", 1), false},
      {Ipv6("::100.64.0.1", 1), false},  // IPv4-compatible, not mapped.
  };
  for (const Case& c : cases) {
    char text[INET6_ADDRSTRLEN] = {};
    sockaddr_in6 in6{};
    // Copies the size of an IPv6 address for IPv4 cases too; the storage is large enough, and in6
    // is used only when the length says IPv6.
    std::memcpy(&in6, &c.address.storage, sizeof(in6));
    SCOPED_TRACE(c.address.length == sizeof(sockaddr_in6) ? inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text)) : "IPv4");
    EXPECT_EQ(IsTailnetAddress(c.address.get()), c.tailnet);
  }
  EXPECT_FALSE(IsTailnetAddress(nullptr));
  EXPECT_TRUE(IsTailnetIpv4(0x64400000u));
  EXPECT_FALSE(IsTailnetIpv4(0x64800000u));
}

TEST(IceAddress, ConvertsToTheSocketFamily) {
  struct Case {
    const char* name;
    bool dualStack;
    Address in;
    int result;
    Address out;
  };
  const Case cases[] = {
      {"IPv4 on dual stack", true, Ipv4("192.0.2.1", 5000), 0, Ipv6("::ffff:192.0.2.1", 5000)},
      {"IPv6 on dual stack", true, Ipv6("2001:db8::1", 5000, 3), 0, Ipv6("2001:db8::1", 5000, 3)},
      {"mapped on dual stack", true, Ipv6("::ffff:192.0.2.1", 5000), 0, Ipv6("::ffff:192.0.2.1", 5000)},
      {"IPv4 on IPv4", false, Ipv4("192.0.2.1", 5000), 0, Ipv4("192.0.2.1", 5000)},
      {"mapped on IPv4", false, Ipv6("::ffff:192.0.2.1", 5000), 0, Ipv4("192.0.2.1", 5000)},
      {"IPv6 on IPv4", false, Ipv6("2001:db8::1", 5000), -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOCKADDR_STORAGE out{};
    int length = 0;
    ASSERT_EQ(ToSocketFamily(c.dualStack, c.in.get(), c.in.length, &out, &length), c.result);
    // After a refused conversion the output is not examined, so this table promises nothing about
    // its contents.
    if (c.result != 0) continue;
    EXPECT_EQ(length, c.out.length);
    // Comparing whole structures covers the port, scope and padding as well as the address; the
    // IPv6 case with scope 3 would fail if the scope were lost.
    EXPECT_EQ(std::memcmp(&out, &c.out.storage, static_cast<size_t>(length)), 0);
  }
  SOCKADDR_STORAGE out{};
  int length = 0;
  const Address v4 = Ipv4("192.0.2.1", 1);
  // 8 bytes is less than the 16 of a sockaddr_in, so the length is checked against the family
  // before the fields are used.
  EXPECT_EQ(ToSocketFamily(true, v4.get(), 8, &out, &length), -1);  // Too short for its family.
  sockaddr unknown{};
  unknown.sa_family = 99;
  EXPECT_EQ(ToSocketFamily(true, &unknown, sizeof(unknown), &out, &length), -1);
}

TEST(IceAddress, ComparesAcrossMappedForms) {
  struct Case {
    const char* name;
    Address a;
    Address b;
    bool equal;
  };
  Address flow = Ipv6("2001:db8::1", 5000);
  // Makes the two addresses differ in flow information alone, which the comparison has to ignore.
  reinterpret_cast<sockaddr_in6*>(&flow.storage)->sin6_flowinfo = 77;
  const Case cases[] = {
      {"IPv4 and mapped", Ipv4("192.0.2.1", 5000), Ipv6("::ffff:192.0.2.1", 5000), true},
      {"same IPv4", Ipv4("192.0.2.1", 5000), Ipv4("192.0.2.1", 5000), true},
      {"other port", Ipv4("192.0.2.1", 5000), Ipv6("::ffff:192.0.2.1", 5001), false},
      {"other IPv4", Ipv4("192.0.2.1", 5000), Ipv4("192.0.2.2", 5000), false},
      {"IPv4 and plain IPv6", Ipv4("0.0.0.1", 5000), Ipv6("::1", 5000), false},
      {"same IPv6, flow ignored", Ipv6("2001:db8::1", 5000), flow, true},
      {"other scope", Ipv6("fe80::1", 5000, 1), Ipv6("fe80::1", 5000, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SockaddrEqual(c.a.get(), c.b.get()), c.equal);
    // The swapped call shows that the order of the arguments, such as mapped first or second, does
    // not matter.
    EXPECT_EQ(SockaddrEqual(c.b.get(), c.a.get()), c.equal);
    EXPECT_EQ(PeerAddressEqual(&c.a.storage, &c.b.storage), c.equal);
  }
  EXPECT_FALSE(SockaddrEqual(nullptr, Ipv4("192.0.2.1", 1).get()));
}

}  // namespace
