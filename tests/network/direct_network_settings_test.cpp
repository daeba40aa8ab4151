#include "network/direct_network_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "foundation/settings_store.h"
#include "tests/support/test_environment.h"

#include <filesystem>
#include <fstream>

namespace brindle {
namespace {

TEST(DirectNetworkSettings, PortRule) {
  const struct {
    int port;
    bool valid;
  } cases[] = {{0, false},    {80, false},    {1023, false},    {1024, true},   {7442, true},  {7443, false},
               {7444, true},  {17580, true},  {17581, false},   {17582, true},  {65535, true}, {65536, false},
               {-1, false},   {-7444, false}, {1 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(IsValidDirectPort(c.port), c.valid);
  }
}

TEST(DirectNetworkSettings, TokenIsThirtyTwoLowerHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string error = "untouched";
    const std::string token = GenerateDirectToken(&error);
    ASSERT_EQ(token.size(), 32u);
    for (char c : token) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token;
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(seen.insert(token).second) << "repeated " << token;
  }
  EXPECT_FALSE(GenerateDirectToken().empty());
}

TEST(DirectNetworkSettings, TokenComparison) {
  const struct {
    const char* given;
    const char* passcode;
    bool equal;
  } cases[] = {
      {"", "", false},  // An empty passcode admits nobody.
      {"", "abc", false},
      {"abc", "", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"bbc", "abc", false},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", true},
      {"0123456789abcdef0123456789abcdeF", "0123456789abcdef0123456789abcdef", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " vs " + c.passcode);
    EXPECT_EQ(DirectTokensEqual(c.given, c.passcode), c.equal);
  }
  // Bytes after an embedded NUL still count.
  EXPECT_FALSE(DirectTokensEqual(std::string_view("ab\0c", 4), std::string_view("ab\0d", 4)));
}

TEST(DirectNetworkSettings, ReadFromSettingsObject) {
  const struct {
    const char* json;
    bool enabled;
    int port;
    const char* token;
  } cases[] = {
      {"{}", false, 7444, ""},
      {R"({"directNetwork": []})", false, 7444, ""},
      {R"({"directNetwork": "on"})", false, 7444, ""},
      {R"({"directNetwork": {}})", false, 7444, ""},
      {R"({"directNetwork": {"enabled": true, "port": 7443}})", true, 7444, ""},
      {R"({"directNetwork": {"enabled": true, "port": 17581}})", true, 7444, ""},
      {R"({"directNetwork": {"enabled": true, "port": 8080, "token": "x"}})", true, 8080, "x"},
      {R"({"directNetwork": {"enabled": "yes", "port": "8080", "token": 5}})", false, 7444, ""},
      {R"({"directNetwork": {"port": 70000}})", false, 7444, ""},
      {R"({"directNetwork": {"port": 4294975740}})", false, 7444, ""},  // 2^32 + 8444 must not wrap.
      {R"({"directNetwork": {"port": 1023}})", false, 7444, ""},
      {R"({"directNetwork": {"port": 65535}})", false, 65535, ""},
      {"[]", false, 7444, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const JsonValue root = ParseJson(c.json);
    ASSERT_TRUE(root);
    const DirectNetworkSettings settings = DirectSettingsFromJson(root);
    EXPECT_EQ(settings.enabled, c.enabled);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.token, c.token);
  }
}

TEST(DirectNetworkSettings, StoredFormReplacesOnlyItsMember) {
  JsonValue root = ParseJson(R"({"wolPeers": {"a": 1}, "directNetwork": {"old": true, "port": 1}, "z": null})");
  StoreDirectSettingsInJson(root, DirectNetworkSettings{true, 9000, "abc"});
  EXPECT_EQ(SerializeJson(root, false),
            R"({"wolPeers":{"a":1},"directNetwork":{"enabled":true,"port":9000,"token":"abc"},"z":null})");
  const DirectNetworkSettings back = DirectSettingsFromJson(root);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.port, 9000);
  EXPECT_EQ(back.token, "abc");
}

TEST(DirectNetworkSettings, LoadAndSaveThroughTheSettingsFile) {
  test::ScopedMachineRoot machine;
  const auto file = machine.path() / "C" / "ProgramData" / "Brindle" / "settings.json";
  DirectNetworkSettings none = LoadDirectSettings();
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.port, 7444);
  EXPECT_EQ(none.token, "");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"wolPeers": {}, "directNetwork": {"enabled": true, "port": 7443}})";
  const DirectNetworkSettings stored = LoadDirectSettings();
  EXPECT_TRUE(stored.enabled);
  EXPECT_EQ(stored.port, 7444);
  std::string error;
  ASSERT_TRUE(SaveDirectSettings(DirectNetworkSettings{true, 8123, "feed"}, &error)) << error;
  EXPECT_EQ(SerializeJson(LoadSettings(), false),
            R"({"wolPeers":{},"directNetwork":{"enabled":true,"port":8123,"token":"feed"}})");
  std::ofstream(file, std::ios::trunc) << "{broken";
  EXPECT_FALSE(SaveDirectSettings(DirectNetworkSettings{}, &error));
  EXPECT_EQ(error, "Settings file is not valid JSON");
}

}  // namespace
}  // namespace brindle
