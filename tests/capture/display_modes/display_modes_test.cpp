// Physical display modes on a real RandR server (Xorg with the dummy driver), xrandr the oracle
// of every step: the offered resolutions, the choice of refresh, the undo record's bytes and life
// in the console user's hive, stale records, and a refused change that leaves the record as it was.
#include "capture/display_modes/display_modes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "capture/display_modes/display_mode_record.h"
#include "capture/displays/display_json.h"
#include "foundation/json_writer.h"
#include "platform/advapi32/local_system_account.h"
#include "platform/user32/display_settings_fault_seam.h"
#include "tests/support/test_environment.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

// Registry key that holds the undo records, with one value for each monitor named by its interface
// id. The tests read and write this value directly, so key, value name and byte layout are checked
// apart from the code that saves them.
constexpr char16_t kRecordKey[] = u"Software\\Brindle\\TemporaryDisplayModes";
constexpr char16_t kInterfaceId[] = u"\\\\?\\DISPLAY#DUMMY1#DUMMY1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// A monitor like a 1440p gaming screen: two rates at the top, three at 1080p, two at 720p; 1024 x
// 768 only at 50 Hz and 800 x 600 only at 30 Hz, which a 60 Hz or faster monitor never offers.
const std::vector<test::DummyMode> kModes = {{2560, 1440, 144}, {2560, 1440, 60}, {1920, 1080, 144},
                                             {1920, 1080, 120}, {1920, 1080, 60}, {1280, 720, 60},
                                             {1280, 720, 50},   {1024, 768, 50},  {800, 600, 30}};

// DUMMY1, the server's second output.
DisplayInfo Dummy1() {
  // Just the id and the GDI name are filled in. The calls under test therefore have to find the
  // current mode and the interface id from the GDI name; no enumeration has to run first.
  DisplayInfo display;
  display.id = "DISPLAY2";
  display.gdiName = u"\\\\.\\DISPLAY2";
  return display;
}

// The record's raw bytes in a hive, or their count alone when it is not 48.
std::vector<std::uint8_t> RawRecord(HKEY root) {
  // The buffer is larger than the 48-byte record, so a record that had grown a little would come
  // back at its real length. A missing value, a value that is not REG_BINARY or one above 64 bytes
  // makes the read fail and gives an empty vector, which the tests take as "no record".
  std::vector<std::uint8_t> bytes(64);
  DWORD size = static_cast<DWORD>(bytes.size());
  if (RegGetValueW(root, kRecordKey, kInterfaceId, RRF_RT_REG_BINARY, nullptr, bytes.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  // RegGetValueW has put the stored length in size. Without the trim, the padding zeros would
  // break each comparison with a 48-byte expectation.
  bytes.resize(size);
  return bytes;
}

// Builds the expected bytes by shifting, so the result does not depend on the byte order of the
// machine: 2560 is 0x0A00 and becomes 00 0A 00 00. Twelve fields give the 48 bytes of a record.
std::vector<std::uint8_t> LittleEndian(std::initializer_list<std::uint32_t> fields) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t field : fields) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  return bytes;
}

// Gives each test its own machine root, X server and DISPLAY variable. Members are destroyed in
// reverse order, so the variable goes before the server it names and the machine root goes last.
class DisplayModesTest : public ::testing::Test {
 protected:
  // The order matters: the server must run before its display name can be put in DISPLAY, and the
  // modes must exist before they can be read back. The last check pins the 2560x1440 at 144 Hz
  // start on which the expected records and rates rest.
  void SetUp() override {
    std::filesystem::create_directories(machine_.path() / "session");
    // First line the user name, second line the home directory. The service test at the end needs
    // this user, because the record has to land in that user's hive.
    std::ofstream(machine_.path() / "session" / "console-user") << "alice\n" << machine_.path().string() << "\n";
    server_ = std::make_unique<test::XorgDummyServer>();
    ASSERT_TRUE(server_->started());
    display_ = std::make_unique<test::ScopedVariable>("DISPLAY", server_->displayName());
    ASSERT_TRUE(server_->ShowOutput("DUMMY1", kModes, true));
    ASSERT_EQ(Current(), "2560x1440_144");
  }
  // Clears a fault that a test armed but did not use up, so that it cannot refuse the first change
  // of the next test.
  void TearDown() override { user32_seam::FailNextDisplayApply(DISP_CHANGE_SUCCESSFUL); }

  // Asks the server and not the code under test. The form is width x height, underscore, rate, as
  // in 2560x1440_144.
  std::string Current() const { return server_->CurrentMode("DUMMY1"); }

  test::ScopedMachineRoot machine_;
  std::unique_ptr<test::XorgDummyServer> server_;
  std::unique_ptr<test::ScopedVariable> display_;
};

// Nine server modes shrink to three sizes: rates of one size collapse into one entry, and 1024 x
// 768 at 50 Hz and 800 x 600 at 30 Hz drop out because the monitor now runs at 144 Hz.
TEST_F(DisplayModesTest, OffersEachCompatibleSizeOnceLargestFirst) {
  JsonValue list = MakeJsonArray();
  std::string error;
  ASSERT_TRUE(WriteDisplayModesJson(list, Dummy1(), &error)) << error;
  EXPECT_EQ(SerializeJson(list, false),
            R"([{"width":2560,"height":1440},{"width":1920,"height":1080},{"width":1280,"height":720}])");

  // A GDI name without an output behind it must fail in the same way for listing and for setting,
  // with the same text.
  DisplayInfo gone = Dummy1();
  gone.gdiName = u"\\\\.\\DISPLAY7";
  JsonValue none = MakeJsonArray();
  EXPECT_FALSE(WriteDisplayModesJson(none, gone, &error));
  EXPECT_EQ(error, "Display is no longer available");
  EXPECT_FALSE(SetDisplayResolution(gone, 1920, 1080, &error));
  EXPECT_EQ(error, "Display is no longer available");
}

TEST_F(DisplayModesTest, ASeriesOfChangesRestoresTheFirstMode) {
  const DisplayInfo display = Dummy1();
  std::string error;
  ASSERT_TRUE(SetDisplayResolution(display, 1920, 1080, &error)) << error;
  EXPECT_EQ(Current(), "1920x1080_144") << "the rate nearest the current 144 Hz";
  // The first six fields are the original mode, the last six the applied one. Each starts with
  // width, height, rate and color depth.
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER),
            LittleEndian({2560, 1440, 144, 32, 0, 0, 1920, 1080, 144, 32, 0, 0}));
  EXPECT_TRUE(CanRestoreDisplayMode(display));

  ASSERT_TRUE(SetDisplayResolution(display, 1280, 720, &error)) << error;
  // 720p exists at 60 and 50 Hz; 60 is the nearer to the current 144.
  EXPECT_EQ(Current(), "1280x720_60");
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER), LittleEndian({2560, 1440, 144, 32, 0, 0, 1280, 720, 60, 32, 0, 0}))
      << "the first mode stays the original";

  EXPECT_FALSE(SetDisplayResolution(display, 1024, 768, &error)) << "offered only at 50 Hz";
  EXPECT_EQ(Current(), "1280x720_60");

  // Restoring applies the original mode and then drops the record. The second call therefore finds
  // nothing and still returns true: true means that no undo is pending, not that the mode was
  // switched.
  EXPECT_TRUE(RestoreDisplayMode(display));
  EXPECT_EQ(Current(), "2560x1440_144");
  EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty());
  EXPECT_FALSE(CanRestoreDisplayMode(display));
  EXPECT_TRUE(RestoreDisplayMode(display)) << "nothing left to restore";

  // The current size changes nothing; going back to the first mode drops the record.
  EXPECT_TRUE(SetDisplayResolution(display, 2560, 1440, &error));
  EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty());
  // Starts a new record, which the explicit return to the original size must delete, since undoing
  // would change nothing any more.
  ASSERT_TRUE(SetDisplayResolution(display, 1920, 1080, &error));
  ASSERT_TRUE(SetDisplayResolution(display, 2560, 1440, &error));
  EXPECT_EQ(Current(), "2560x1440_144");
  EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty());
}

// A record counts while the current mode equals its applied mode. Here xrandr keeps the size and
// changes just the rate from 144 to 60 Hz, and that alone is enough to make it stale.
TEST_F(DisplayModesTest, AModeChangedBehindTheHostsBackMakesTheRecordStale) {
  const DisplayInfo display = Dummy1();
  ASSERT_TRUE(SetDisplayResolution(display, 1920, 1080, nullptr));
  JsonValue changed = MakeJsonObject();
  WriteDisplayJson(changed, display);
  // The fallback is the opposite of the expected value, here and for the stale case below, so a
  // missing member fails the test.
  EXPECT_TRUE(ReadJsonBoolMember(changed, "canRestore", false));
  ASSERT_TRUE(server_->Xrandr("--output DUMMY1 --mode 1920x1080_60").empty());
  EXPECT_FALSE(CanRestoreDisplayMode(display));
  JsonValue stale = MakeJsonObject();
  WriteDisplayJson(stale, display);
  EXPECT_FALSE(ReadJsonBoolMember(stale, "canRestore", true));
  // Returns true and removes the stale record, but leaves the mode as xrandr set it.
  EXPECT_TRUE(RestoreDisplayMode(display));
  EXPECT_EQ(Current(), "1920x1080_60") << "a stale record never touches the monitor";
  EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty());

  // A new change from there starts a new record from the mode the user chose.
  ASSERT_TRUE(SetDisplayResolution(display, 1280, 720, nullptr));
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER), LittleEndian({1920, 1080, 60, 32, 0, 0, 1280, 720, 60, 32, 0, 0}));
}

// The armed fault hits one apply call. It is tried on a first change without a record, on a later
// change with one, and on a restore.
TEST_F(DisplayModesTest, ARefusedChangeLeavesTheRecordAsItWas) {
  const DisplayInfo display = Dummy1();
  user32_seam::FailNextDisplayApply(DISP_CHANGE_FAILED);
  std::string error;
  EXPECT_FALSE(SetDisplayResolution(display, 1920, 1080, &error));
  EXPECT_EQ(error, "") << "the route answers with its own text";
  EXPECT_EQ(Current(), "2560x1440_144");
  EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty());

  ASSERT_TRUE(SetDisplayResolution(display, 1920, 1080, nullptr));
  const std::vector<std::uint8_t> before = RawRecord(HKEY_CURRENT_USER);
  user32_seam::FailNextDisplayApply(DISP_CHANGE_FAILED);
  EXPECT_FALSE(SetDisplayResolution(display, 1280, 720, nullptr));
  EXPECT_EQ(Current(), "1920x1080_144");
  // Had the refused 1280x720 been written as the applied mode, the record would no longer match
  // the screen and would count as stale, and the way back to 2560x1440 would be lost.
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER), before);

  // A restore that cannot apply keeps the record for another try.
  user32_seam::FailNextDisplayApply(DISP_CHANGE_FAILED);
  EXPECT_FALSE(RestoreDisplayMode(display));
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER), before);
  // The fault was used up by the call before, so this one succeeds and shows that the kept record
  // still works.
  EXPECT_TRUE(RestoreDisplayMode(display));
  EXPECT_EQ(Current(), "2560x1440_144");
}

// Tries one byte less and one byte more than 48. Such a value reads as no record: nothing can be
// restored, and a restore succeeds without touching the mode.
TEST_F(DisplayModesTest, RecordsOfAnotherSizeAreIgnored) {
  for (std::size_t size : {47u, 49u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes(size, 0x11);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRecordKey, kInterfaceId, REG_BINARY, bytes.data(),
                              static_cast<DWORD>(size)),
              ERROR_SUCCESS);
    EXPECT_FALSE(LoadSavedDisplayModes(kInterfaceId));
    EXPECT_FALSE(CanRestoreDisplayMode(Dummy1()));
    EXPECT_TRUE(RestoreDisplayMode(Dummy1()));
    EXPECT_EQ(Current(), "2560x1440_144");
  }
  // The number equals the record size, but the value is a four-byte REG_DWORD, so the type or the
  // stored length has to rule it out.
  const std::uint32_t dword = 48;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRecordKey, kInterfaceId, REG_DWORD, &dword, 4), ERROR_SUCCESS);
  EXPECT_FALSE(LoadSavedDisplayModes(kInterfaceId)) << "a value of another type";
}

TEST_F(DisplayModesTest, TheServicesHostChildKeepsTheRecordInTheConsoleUsersHive) {
  {
    // While this variable is set, the process counts as the local system account and
    // HKEY_CURRENT_USER is that account's hive. Leaving the block ends that, so the same read
    // below looks in the console user's hive.
    test::ScopedVariable system(platform::kLocalSystemVariable, "1");
    ASSERT_TRUE(SetDisplayResolution(Dummy1(), 1920, 1080, nullptr));
    EXPECT_TRUE(RawRecord(HKEY_CURRENT_USER).empty()) << "never the system's own hive";
  }
  EXPECT_EQ(RawRecord(HKEY_CURRENT_USER).size(), kDisplayModeRecordBytes) << "alice's hive has it";
  EXPECT_TRUE(RestoreDisplayMode(Dummy1())) << "a host in alice's tray restores it";
  EXPECT_EQ(Current(), "2560x1440_144");
}

// The rows agree with a floor at the lower of 60 Hz and the current rate, where a current rate of
// 0 or 1 counts as 60. So 50 Hz passes beside 50 but not beside 144. Depth, orientation and flags
// must equal the current ones whatever the rate.
TEST(DisplayModeKeyTest, CompatibleModesKeepDepthOrientationFlagsAndAGoodRate) {
  struct Case {
    const char* name;
    DWORD bits, orientation, flags, frequency;  // of the candidate
    DWORD currentFrequency;
    bool compatible;
  };
  const Case cases[] = {
      {"same rate", 32, DMDO_DEFAULT, 0, 144, 144, true},
      {"60 Hz on a 144 Hz monitor", 32, DMDO_DEFAULT, 0, 60, 144, true},
      {"50 Hz on a 144 Hz monitor", 32, DMDO_DEFAULT, 0, 50, 144, false},
      {"60 Hz on a 75 Hz monitor", 32, DMDO_DEFAULT, 0, 60, 75, true},
      {"30 Hz on a 60 Hz monitor", 32, DMDO_DEFAULT, 0, 30, 60, false},
      {"50 Hz on a 50 Hz monitor", 32, DMDO_DEFAULT, 0, 50, 50, true},
      {"60 Hz on a 50 Hz monitor", 32, DMDO_DEFAULT, 0, 60, 50, true},
      {"40 Hz on a 50 Hz monitor", 32, DMDO_DEFAULT, 0, 40, 50, false},
      {"default rate counts as 60", 32, DMDO_DEFAULT, 0, 59, 1, false},
      {"60 Hz beside the default rate", 32, DMDO_DEFAULT, 0, 60, 0, true},
      {"a 16-bit screen's mode", 16, DMDO_DEFAULT, 0, 144, 144, false},
      {"another orientation", 32, DMDO_90, 0, 144, 144, false},
      {"interlaced", 32, DMDO_DEFAULT, DM_INTERLACED, 144, 144, false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Zeroed structures leave orientation and flags of the current mode at their defaults, so a
    // row differs from it just in what the row sets.
    DEVMODEW candidate{};
    candidate.dmBitsPerPel = item.bits;
    candidate.dmDisplayOrientation = item.orientation;
    candidate.dmDisplayFlags = item.flags;
    candidate.dmDisplayFrequency = item.frequency;
    DEVMODEW current{};
    current.dmBitsPerPel = 32;
    current.dmDisplayFrequency = item.currentFrequency;
    EXPECT_EQ(IsCompatibleDisplayMode(candidate, current), item.compatible);
  }
}

TEST(DisplayModeKeyTest, RecordBytesRoundTripLittleEndian) {
  // All twelve values differ, so two swapped fields would show. 0x01020304 also has four different
  // bytes and must come out as 04 03 02 01.
  const DisplayModeRecord record{{2560, 1440, 144, 32, 1, 2}, {0x01020304, 5, 6, 7, 8, 9}};
  const auto bytes = EncodeDisplayModeRecord(record);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            LittleEndian({2560, 1440, 144, 32, 1, 2, 0x01020304, 5, 6, 7, 8, 9}));
  const DisplayModeRecord back = DecodeDisplayModeRecord(bytes);
  EXPECT_EQ(back.originalMode, record.originalMode);
  EXPECT_EQ(back.appliedMode, record.appliedMode);
}

}  // namespace
}  // namespace brindle
