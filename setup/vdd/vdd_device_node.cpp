/*
 * Adds a root-enumerated display device through SetupAPI and then has Windows bind the driver of
 * the given INF to it. The order is fixed: a device element in a set, its hardware id,
 * registration through the class installer, and last the driver update, which finds the device by
 * that id. Success is judged by detecting the driver afterwards, not by the update call alone.
 */
#include "capture/virtual_display/virtual_display_devices.h"
#include "platform/setupapi/newdev.h"
#include "platform/setupapi/setupapi.h"
#include "platform/windows.h"
#include "setup/vdd/vdd_install.h"

namespace brindle {
namespace {

// GUID_DEVCLASS_DISPLAY {4D36E968-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kDisplayClass = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr char16_t kHardwareId[] = u"Root\\MttVDD";

// Owns a device information set.
class DeviceInfoList {
 public:
  explicit DeviceInfoList(HDEVINFO set) : set_(set) {}
  ~DeviceInfoList() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoList(const DeviceInfoList&) = delete;
  DeviceInfoList& operator=(const DeviceInfoList&) = delete;
  HDEVINFO get() const { return set_; }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }

 private:
  HDEVINFO set_;
};

}  // namespace

bool CreateVddDeviceNode(const std::u16string& infPath) {
  if (IsVirtualDisplayDriverInstalled()) return true;
  const DeviceInfoList set(SetupDiCreateDeviceInfoList(&kDisplayClass, nullptr));
  if (!set.valid()) return false;
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure when cbSize is not filled in.
  device.cbSize = sizeof device;
  if (!SetupDiCreateDeviceInfoW(set.get(), u"MttVDD", &kDisplayClass, u"Virtual Display Driver", nullptr,
                                DICD_GENERATE_ID, &device)) {
    return false;
  }
  // A multi-string: the id, its NUL and the list's closing NUL (26 bytes).
  constexpr char16_t kHardwareIdList[] = u"Root\\MttVDD\0";
  // The id has to be stored before registration and must equal kHardwareId, because the update
  // below selects devices by hardware id.
  if (!SetupDiSetDeviceRegistryPropertyW(set.get(), &device, SPDRP_HARDWAREID,
                                         reinterpret_cast<const BYTE*>(kHardwareIdList), sizeof kHardwareIdList) ||
      !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.get(), &device)) {
    return false;
  }
  BOOL rebootRequired = FALSE;
  if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, kHardwareId, infPath.c_str(), INSTALLFLAG_FORCE, &rebootRequired)) {
    // Destroying the set frees only memory. The node is registered by now and would stay in the
    // system without this removal.
    SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &device);
    return false;
  }
  return IsVirtualDisplayDriverInstalled();
}

}  // namespace brindle
