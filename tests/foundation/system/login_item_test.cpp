#include "foundation/system/login_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/path.h"
#include "foundation/system/login_and_update_settings.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

constexpr const WCHAR* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A machine with "alice" signed in at the console.
class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine_.path() / "session");
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
  }

  // A value of a hive read straight from the registry stand-in: the user's own, or the system's.
  static std::u16string RunValue(HKEY root) {
    WCHAR buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, kRunKey, u"Brindle", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return u"<none>";
    return buffer;
  }
  static DWORD Marker() {
    DWORD marker = 0;
    DWORD size = sizeof marker;
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\Brindle", u"ConfiguredLoginItem", RRF_RT_REG_DWORD, nullptr,
                     &marker, &size) != ERROR_SUCCESS) {
      return 12345;
    }
    return marker;
  }
  static void SetRunValue(const std::u16string& command) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, u"Brindle", REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  static bool Apply(const char* json, std::string* error = nullptr) {
    JsonValue object = ParseJson(json);
    return ApplyLoginAndUpdateSettings(object, error);
  }

  test::ScopedMachineRoot machine_;
};

TEST_F(LoginItemTest, FirstStartSwitchesItOnOnceAndLaterStartsKeepTheUsersChoice) {
  const std::u16string expected = u"\"" + JoinPath(ExeDirectory(), u"Brindle.exe") + u"\" --tray";
  EXPECT_EQ(LoginItemCommandLine(), expected);
  EXPECT_FALSE(IsLoginItemEnabled());

  EnsureLoginItemOnce();
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), expected);
  EXPECT_EQ(Marker(), 1u);
  EXPECT_TRUE(IsLoginItemEnabled());

  ASSERT_TRUE(Apply(R"({"launchAtLogin": false})"));
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), u"<none>");
  EnsureLoginItemOnce();
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), u"<none>") << "the user switched it off";
  EXPECT_FALSE(IsLoginItemEnabled());
  // Switching off what is already off succeeds.
  EXPECT_TRUE(Apply(R"({"launchAtLogin": false})"));

  ASSERT_TRUE(Apply(R"({"launchAtLogin": true})"));
  EXPECT_TRUE(IsLoginItemEnabled());
}

TEST_F(LoginItemTest, AMarkerOfZeroOrAnExistingItemCountsAsNotConfigured) {
  const DWORD zero = 0;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\Brindle", u"ConfiguredLoginItem", REG_DWORD, &zero, 4),
            ERROR_SUCCESS);
  std::u16string upper = LoginItemCommandLine();
  for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  SetRunValue(upper);
  EXPECT_TRUE(IsLoginItemEnabled()) << "letter case does not count";
  EnsureLoginItemOnce();
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), upper) << "an enabled item is left as it is";
  EXPECT_EQ(Marker(), 1u);
}

TEST_F(LoginItemTest, OversizedOrForeignValuesReadAsDisabled) {
  SetRunValue(std::u16string(0x8001, u'x'));  // 0x10004 bytes with the terminator
  EXPECT_EQ(ReadLoginItemCommand(), u"");
  SetRunValue(u"\"C:\\Other\\Brindle.exe\" --tray");
  EXPECT_FALSE(IsLoginItemEnabled());
  const DWORD number = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, u"Brindle", REG_DWORD, &number, 4), ERROR_SUCCESS);
  EXPECT_EQ(ReadLoginItemCommand(), u"") << "a value of another type";
}

TEST_F(LoginItemTest, TheServicesChildWritesTheConsoleUsersHiveNeverTheSystems) {
  test::ScopedVariable system(platform::kLocalSystemVariable, "1");
  EnsureLoginItemOnce();
  EXPECT_TRUE(IsLoginItemEnabled());
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), u"<none>") << "HKEY_CURRENT_USER of LocalSystem is the system's hive";
  {
    test::ScopedVariable user(platform::kLocalSystemVariable, std::nullopt);
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), LoginItemCommandLine()) << "alice's own hive has it";
  }

  // Nobody signed in: no hive to use, and the system's is never used instead.
  std::filesystem::remove(machine_.path() / "session" / "console-user");
  std::string error;
  EXPECT_FALSE(Apply(R"({"launchAtLogin": true})", &error));
  EXPECT_EQ(error, "Failed to save user preference");
  EXPECT_FALSE(IsLoginItemEnabled());
  EXPECT_EQ(ReadLoginItemCommand(), u"");
  EnsureLoginItemOnce();
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER), u"<none>");
}

TEST_F(LoginItemTest, SkippedUpdateVersionIsStoredAndRemoved) {
  EXPECT_EQ(ReadSkippedUpdateVersion(), "");
  ASSERT_TRUE(Apply(R"({"skippedUpdateVersion": "1.4.0"})"));
  EXPECT_EQ(ReadSkippedUpdateVersion(), "1.4.0");
  ASSERT_TRUE(Apply(R"({"skippedUpdateVersion": 3})")) << "not a string: ignored";
  EXPECT_EQ(ReadSkippedUpdateVersion(), "1.4.0");
  ASSERT_TRUE(Apply(R"({"skippedUpdateVersion": ""})"));
  EXPECT_EQ(ReadSkippedUpdateVersion(), "");
  JsonValue settings = ParseJson(R"({"a":1,"skippedUpdateVersion":"2"})");
  SetSkippedUpdateVersion(settings, "");
  EXPECT_EQ(GetJsonSize(settings), 1u);
}

}  // namespace
}  // namespace brindle
