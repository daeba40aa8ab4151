// Device installation over the machine's device list: a root device node created, registered,
// given a driver and removed, each step's documented refusals, and the list shared with every
// process of the machine.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/advapi32/process_token.h"
#include "platform/base/path_mapping.h"
#include "platform/setupapi/device_list.h"
#include "platform/setupapi/newdev.h"
#include "platform/setupapi/setupapi.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using brindle::platform::DeviceEntry;
using brindle::platform::ReadDeviceList;

// The two class ids differ only in their first field. The set is created for the display class, so
// the other one serves to provoke a class mismatch.
constexpr GUID kDisplayClass = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kOtherClass = {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// The written \0 and the literal's own terminator form the double null that ends a list of
// strings. sizeof counts both: 11 characters plus 2 nulls are 13 units, or 26 bytes.
constexpr char16_t kIds[] = u"Root\\MttVDD\0";

// Gives every test its own machine root, an INF file, administrator rights and an empty device set
// for the display class. Elements made by Create live in that set; the machine's list changes when
// a class installer or driver call succeeds, and the tests read it back with ReadDeviceList.
class DeviceInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = SetupDiCreateDeviceInfoList(&kDisplayClass, nullptr);
    ASSERT_NE(set_, INVALID_HANDLE_VALUE);
    // A lone section header is enough content for the driver binding in these tests to succeed.
    std::ofstream(inf_) << "[Version]\n";
  }
  void TearDown() override { SetupDiDestroyDeviceInfoList(set_); }
  // A new element named MttVDD with its hardware id, not yet registered.
  SP_DEVINFO_DATA Create() {
    // cbSize tells the API which structure layout the caller uses, so it is set before the call.
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // With DICD_GENERATE_ID the name is a base for a generated instance id: MttVDD becomes
    // ROOT\MTTVDD\0000 once registered.
    EXPECT_TRUE(SetupDiCreateDeviceInfoW(set_, u"MttVDD", &kDisplayClass, u"Virtual Display Driver", nullptr,
                                         DICD_GENERATE_ID, &data));
    EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(set_, &data, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(kIds),
                                                  sizeof kIds));
    return data;
  }
  std::u16string InfPath() const { return brindle::platform::WindowsPathFromLinux(inf_.string()); }

  // The device list read by ReadDeviceList lies under this root, at devices/list, so a test starts
  // with no devices.
  brindle::test::ScopedMachineRoot machine_;
  brindle::test::ScopedTempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  fs::path inf_ = dir_.path() / "MttVDD.inf";
  // Rights are granted by default; a test that needs a refusal sets its own mark over this one.
  brindle::test::ScopedVariable elevated_ = brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, true);
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
};

TEST_F(DeviceInstallationTest, ARegisteredNodeIsListedBoundAndRemoved) {
  SP_DEVINFO_DATA data = Create();
  EXPECT_TRUE(ReadDeviceList().empty()) << "created, not yet a device of the machine";
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &data));
  std::vector<DeviceEntry> devices = ReadDeviceList();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].instanceId, u"ROOT\\MTTVDD\\0000");
  // The hardware id keeps its case, unlike the instance id, and the closing double null adds no
  // empty string to the list.
  EXPECT_EQ(devices[0].hardwareIds, std::vector<std::u16string>{u"Root\\MttVDD"});
  EXPECT_TRUE(devices[0].present);
  EXPECT_TRUE(devices[0].driverInf.empty());
  // Clears the error left by earlier calls, so the code checked next must come from the repeated
  // registration.
  SetLastError(0);
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &data));
  EXPECT_EQ(GetLastError(), ERROR_DEVINST_ALREADY_EXISTS);

  // A second node of the same name takes the next number; enumeration sees both.
  SP_DEVINFO_DATA second = Create();
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &second));
  EXPECT_EQ(ReadDeviceList()[1].instanceId, u"ROOT\\MTTVDD\\0001");
  // A new set is filled from the machine's list, independent of set_, so it shows what was really
  // registered.
  HDEVINFO listed = SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA entry{};
  entry.cbSize = sizeof entry;
  // Indexes start at 0: 1 is the second node and 2 is past the end.
  EXPECT_TRUE(SetupDiEnumDeviceInfo(listed, 1, &entry));
  EXPECT_FALSE(SetupDiEnumDeviceInfo(listed, 2, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  SetupDiDestroyDeviceInfoList(listed);

  // Starts as TRUE so that FALSE afterwards proves the call wrote its answer.
  BOOL reboot = TRUE;
  // The id is given in lower case on purpose: matching ignores case, and one call binds both nodes
  // that carry the id.
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"root\\mttvdd", InfPath().c_str(), INSTALLFLAG_FORCE, &reboot));
  EXPECT_FALSE(reboot);
  for (const DeviceEntry& device : ReadDeviceList()) EXPECT_EQ(device.driverInf, InfPath());

  // Removing the first node does not renumber the second, which stays 0001. The element remains in
  // set_, so a second removal can be tried and finds no device behind it.
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set_, &data));
  devices = ReadDeviceList();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].instanceId, u"ROOT\\MTTVDD\\0001");
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set_, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
}

TEST_F(DeviceInstallationTest, EachStepRefusesWithItsDocumentedError) {
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  SetLastError(0);
  EXPECT_FALSE(SetupDiCreateDeviceInfoW(set_, u"MttVDD", &kOtherClass, nullptr, nullptr, DICD_GENERATE_ID, &data));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_MISMATCH);
  // A name to generate an id from must be a bare one; a backslash makes it look like a full path
  // and is refused.
  EXPECT_FALSE(SetupDiCreateDeviceInfoW(set_, u"ROOT\\MttVDD", &kDisplayClass, nullptr, nullptr, DICD_GENERATE_ID, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DEVINST_NAME);
  EXPECT_FALSE(SetupDiCreateDeviceInfoW(nullptr, u"MttVDD", &kDisplayClass, nullptr, nullptr, DICD_GENERATE_ID, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  SP_DEVINFO_DATA created = Create();
  // Four characters with no null at all, so the list of strings never ends within the 8 bytes
  // passed.
  constexpr char16_t kUnterminated[] = {u'R', u'o', u'o', u't'};
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set_, &created, SPDRP_HARDWAREID,
                                                 reinterpret_cast<const BYTE*>(kUnterminated), sizeof kUnterminated));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // The data is the valid kIds here, so the property number alone causes the refusal.
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set_, &created, 0x15, reinterpret_cast<const BYTE*>(kIds), sizeof kIds));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_REG_PROPERTY);
  EXPECT_FALSE(SetupDiCallClassInstaller(0x02, set_, &created));  // DIF_INSTALLDEVICE is not provided
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Binding a driver: arguments, flags, the INF and a device to bind to.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, nullptr, InfPath().c_str(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"Root\\MttVDD", InfPath().c_str(), 0x8, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"Root\\MttVDD", u"Z:\\nowhere\\MttVDD.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The hardware id was set on an element of set_, but binding looks at registered devices, and
  // there are none yet.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"Root\\MttVDD", InfPath().c_str(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST) << "created, never registered";

  // Without administrator rights nothing of the machine changes.
  const brindle::test::ScopedVariable unelevated =
      brindle::test::ScopedAccountMark(brindle::platform::kElevatedVariable, false);
  // The registration would succeed with rights, as in the first test, so the missing rights are
  // what stops it.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &created));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The same arguments gave ERROR_NO_SUCH_DEVINST above, so the rights are checked before any
  // device is looked for.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"Root\\MttVDD", InfPath().c_str(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ReadDeviceList().empty());
}

TEST_F(DeviceInstallationTest, LinesOfOtherInstallersAreKept) {
  fs::create_directories(machine_.path() / "devices");
  // The line has five fields separated by tabs and no instance id. The third field is read back as
  // the output and the fifth as the description.
  std::ofstream(machine_.path() / "devices" / "list")
      << "{4d36e968-e325-11ce-bfc1-08002be10318}\t1\tDUMMY3\tPCI\\VEN_1234\tA physical adapter\n";
  SP_DEVINFO_DATA data = Create();
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set_, &data));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set_, &data));
  // Registering and removing both rewrite the list, and the line that was there first must come
  // through the two with its fields intact.
  const std::vector<DeviceEntry> devices = ReadDeviceList();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].output, "DUMMY3");
  EXPECT_EQ(devices[0].description, u"A physical adapter");
  EXPECT_TRUE(devices[0].instanceId.empty());
}

}  // namespace
