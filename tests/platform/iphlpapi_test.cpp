#include "platform/iphlpapi/iphlpapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "tests/network/adapter_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::platform::Utf16ToUtf8;
using brindle::test::WriteAdapterFixture;

std::string Text(const SOCKET_ADDRESS& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const auto* any = address.lpSockaddr;
  const void* bytes = any->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(any)->sin_addr)
                          : static_cast<const void*>(reinterpret_cast<const sockaddr_in6*>(any)->sin6_addr.s6_addr);
  return inet_ntop(any->sa_family, bytes, text, sizeof(text)) ? text : "";
}

class IpHelperFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAdapterFixture(machine_.path(),
                        {{4, 71, true, true, "192.168.1.1", "192.168.1.20/24,fe80::1/64", "Wi-Fi", "aa:bb:cc:00:11:22"},
                         {9, 131, false, false, "-", "-", "Tunnel \xC3\xA9", "-"}});
  }
  std::vector<BYTE> Query(ULONG family, ULONG flags) {
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersAddresses(family, flags, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
    EXPECT_GT(size, sizeof(IP_ADAPTER_ADDRESSES));
    std::vector<BYTE> buffer(size);
    ULONG small = sizeof(IP_ADAPTER_ADDRESSES);
    EXPECT_EQ(GetAdaptersAddresses(family, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &small),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(small, size);
    EXPECT_EQ(GetAdaptersAddresses(family, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size),
              NO_ERROR);
    return buffer;
  }
  brindle::test::ScopedMachineRoot machine_;
};

TEST_F(IpHelperFixture, ListsTheFixtureInOrderWithItsFields) {
  const auto buffer = Query(AF_INET, GAA_FLAG_INCLUDE_GATEWAYS);
  const auto* wifi = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
  EXPECT_EQ(wifi->IfIndex, 4u);
  EXPECT_EQ(wifi->IfType, IF_TYPE_IEEE80211);
  EXPECT_EQ(wifi->OperStatus, IfOperStatusUp);
  EXPECT_EQ(Utf16ToUtf8(wifi->FriendlyName), "Wi-Fi");
  EXPECT_STREQ(wifi->AdapterName, "Wi-Fi");
  ASSERT_EQ(wifi->PhysicalAddressLength, 6u);
  EXPECT_EQ(wifi->PhysicalAddress[5], 0x22);
  ASSERT_NE(wifi->FirstUnicastAddress, nullptr);
  EXPECT_EQ(Text(wifi->FirstUnicastAddress->Address), "192.168.1.20");
  EXPECT_EQ(wifi->FirstUnicastAddress->OnLinkPrefixLength, 24);
  EXPECT_EQ(wifi->FirstUnicastAddress->Next, nullptr);  // AF_INET only.
  ASSERT_NE(wifi->FirstGatewayAddress, nullptr);
  EXPECT_EQ(Text(wifi->FirstGatewayAddress->Address), "192.168.1.1");
  const auto* tunnel = wifi->Next;
  ASSERT_NE(tunnel, nullptr);
  EXPECT_EQ(tunnel->Next, nullptr);
  EXPECT_EQ(tunnel->OperStatus, IfOperStatusDown);
  EXPECT_EQ(Utf16ToUtf8(tunnel->FriendlyName), "Tunnel \xC3\xA9");
  EXPECT_EQ(tunnel->FirstUnicastAddress, nullptr);
  EXPECT_EQ(tunnel->FirstGatewayAddress, nullptr);
  EXPECT_EQ(tunnel->PhysicalAddressLength, 0u);
}

TEST_F(IpHelperFixture, FamiliesAndFlags) {
  const auto all = Query(AF_UNSPEC, 0);
  const auto* wifi = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(all.data());
  ASSERT_NE(wifi->FirstUnicastAddress, nullptr);
  ASSERT_NE(wifi->FirstUnicastAddress->Next, nullptr);
  EXPECT_EQ(Text(wifi->FirstUnicastAddress->Next->Address), "fe80::1");
  EXPECT_EQ(wifi->FirstGatewayAddress, nullptr);  // Gateways only when asked for.
  const auto bare = Query(AF_INET, GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_FRIENDLY_NAME);
  wifi = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(bare.data());
  EXPECT_EQ(wifi->FirstUnicastAddress, nullptr);
  EXPECT_EQ(Utf16ToUtf8(wifi->FriendlyName), "");
}

TEST_F(IpHelperFixture, DocumentedFailures) {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetAdaptersAddresses(99, 0, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  int reserved = 0;
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, &reserved, nullptr, &size), ERROR_INVALID_PARAMETER);
  WriteAdapterFixture(machine_.path(), {});
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size), ERROR_NO_DATA);
  WriteAdapterFixture(machine_.path(), {}, "!error 8\n");
  EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size), 8u);
}

TEST_F(IpHelperFixture, InterfaceRowByLuidOrIndex) {
  const auto buffer = Query(AF_INET, 0);
  const auto* wifi = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = wifi->Luid;
  ASSERT_EQ(GetIfEntry2(&row), NO_ERROR);
  EXPECT_EQ(row.InterfaceIndex, 4u);
  EXPECT_TRUE(row.InterfaceAndOperStatusFlags.HardwareInterface);
  EXPECT_EQ(row.Type, IF_TYPE_IEEE80211);
  MIB_IF_ROW2 byIndex{};
  byIndex.InterfaceIndex = 9;
  ASSERT_EQ(GetIfEntry2(&byIndex), NO_ERROR);
  EXPECT_FALSE(byIndex.InterfaceAndOperStatusFlags.HardwareInterface);
  EXPECT_EQ(Utf16ToUtf8(byIndex.Alias), "Tunnel \xC3\xA9");
  MIB_IF_ROW2 unknown{};
  unknown.InterfaceIndex = 77;
  EXPECT_EQ(GetIfEntry2(&unknown), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetIfEntry2(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(IpHelperOnThisMachine, InterfacesMatchTheIpCommand) {
  brindle::test::ScopedMachineRoot machine;
  // "index name" per line, from the kernel's own listing.
  const std::string expected = CommandOutput("ip -o link 2>/dev/null | awk -F': ' '{split($2,n,\"@\"); print $1\" \"n[1]}'");
  if (expected.empty()) GTEST_SKIP() << "ip is not available";
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
  std::vector<BYTE> buffer(size);
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr,
                                 reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size),
            NO_ERROR);
  std::string listed;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    listed += std::to_string(a->IfIndex) + " " + a->AdapterName + "\n";
    if (std::string(a->AdapterName) == "lo") {
      EXPECT_EQ(a->IfType, IF_TYPE_SOFTWARE_LOOPBACK);
    }
  }
  EXPECT_EQ(listed, expected);
  // The default route's device carries its gateway.
  const std::string route = CommandOutput("ip -4 route show default 2>/dev/null | awk '{print $3\" \"$5; exit}'");
  if (route.empty()) return;
  const std::string gateway = route.substr(0, route.find(' '));
  const std::string device = route.substr(route.find(' ') + 1, route.find('\n') - route.find(' ') - 1);
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    if (device != a->AdapterName) continue;
    ASSERT_NE(a->FirstGatewayAddress, nullptr);
    EXPECT_EQ(Text(a->FirstGatewayAddress->Address), gateway);
  }
}

}  // namespace
