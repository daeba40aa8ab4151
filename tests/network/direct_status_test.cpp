#include "network/direct_status.h"

#include <gtest/gtest.h>

#include "foundation/json_writer.h"
#include "tests/network/adapter_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

class DirectStatusJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteAdapterFixture(machine_.path(), {
                                                   {2, 71, true, true, "192.168.1.1", "192.168.1.20/24", "Wi-Fi"},
                                                   {9, 53, true, false, "-", "100.101.102.103/32", "Tailscale"},
                                               });
  }
  test::ScopedMachineRoot machine_;
};

TEST_F(DirectStatusJsonTest, WithSecrets) {
  const JsonValue object = DirectStatusJson(DirectNetworkSettings{true, 7444, "abc"}, "Could not bind Direct Network port 7444");
  EXPECT_EQ(SerializeJson(object, false),
            R"({"enabled":true,"port":7444,"addresses":[)"
            R"({"interface":"Wi-Fi","address":"192.168.1.20","label":"LAN · 192.168.1.20","url":"http://192.168.1.20:7444","shareUrl":"http://192.168.1.20:7444/?token=abc"},)"
            R"({"interface":"Tailscale","address":"100.101.102.103","label":"VPN · 100.101.102.103","url":"http://100.101.102.103:7444","shareUrl":"http://100.101.102.103:7444/?token=abc"}],)"
            R"("error":"Could not bind Direct Network port 7444","token":"abc",)"
            R"("urls":["http://192.168.1.20:7444/?token=abc","http://100.101.102.103:7444/?token=abc"]})");
}

TEST_F(DirectStatusJsonTest, WithoutSecretsOrWithoutPasscode) {
  const std::string expected =
      R"({"enabled":false,"port":8000,"addresses":[)"
      R"({"interface":"Wi-Fi","address":"192.168.1.20","label":"LAN · 192.168.1.20","url":"http://192.168.1.20:8000"},)"
      R"({"interface":"Tailscale","address":"100.101.102.103","label":"VPN · 100.101.102.103","url":"http://100.101.102.103:8000"}]})";
  JsonValue hidden = MakeJsonObject();
  WriteDirectStatusJson(hidden, DirectNetworkSettings{false, 8000, "secret"}, "", false);
  EXPECT_EQ(SerializeJson(hidden, false), expected);
  EXPECT_EQ(SerializeJson(DirectStatusJson(DirectNetworkSettings{false, 8000, ""}, ""), false), expected);
}

TEST_F(DirectStatusJsonTest, NoAdaptersGiveAnEmptyList) {
  test::WriteAdapterFixture(machine_.path(), {}, "!error 8\n");
  EXPECT_EQ(SerializeJson(DirectStatusJson(DirectNetworkSettings{}, ""), false),
            R"({"enabled":false,"port":7444,"addresses":[]})");
}

}  // namespace
}  // namespace brindle
