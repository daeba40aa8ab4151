#include "capture/virtual_display/virtual_display_devices.h"

#include <algorithm>
#include <vector>

#include "platform/setupapi/setupapi.h"
#include "platform/windows.h"

namespace brindle {
namespace {

// GUID_DEVCLASS_DISPLAY {4D36E968-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr DWORD kHardwareIdBytes = 1024;

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return text;
}

bool NamesTheDriver(const std::u16string& id) {
  const std::u16string lower = Lower(id);
  return lower == u"root\\mttvdd" || lower == u"mttvdd" || lower.find(u"mttvdd") != std::u16string::npos;
}

bool IsVirtual(const DISPLAY_DEVICEW& device) {
  return Lower(device.DeviceString).find(u"virtual display driver") != std::u16string::npos ||
         Lower(device.DeviceID).find(u"mttvdd") != std::u16string::npos;
}

std::vector<DISPLAY_DEVICEW> DisplayDevices() {
  std::vector<DISPLAY_DEVICEW> devices;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    devices.push_back(device);
  }
  return devices;
}

bool Attached(const DISPLAY_DEVICEW& device) { return (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0; }

bool CurrentMode(const WCHAR* name, DEVMODEW& mode) {
  mode = DEVMODEW{};
  mode.dmSize = sizeof mode;
  return EnumDisplaySettingsExW(name, ENUM_CURRENT_SETTINGS, &mode, 0) != FALSE;
}

}  // namespace

bool IsVirtualDisplayDriverInstalled() {
  HDEVINFO devices = SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(devices, index, &data); ++index) {
    WCHAR ids[kHardwareIdBytes / sizeof(WCHAR)] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &data, SPDRP_HARDWAREID, nullptr, reinterpret_cast<BYTE*>(ids),
                                           sizeof ids - sizeof(WCHAR), nullptr)) {
      continue;
    }
    // A multi-string: strings end with a NUL, the list with an empty string.
    for (const WCHAR* id = ids; *id != 0 && !found; id += std::u16string(id).size() + 1) found = NamesTheDriver(id);
  }
  SetupDiDestroyDeviceInfoList(devices);
  return found;
}

bool IsVirtualDisplayDevice(const std::u16string& gdiName) {
  if (gdiName.empty()) return false;
  for (const DISPLAY_DEVICEW& device : DisplayDevices()) {
    if (Lower(device.DeviceName) == Lower(gdiName)) return IsVirtual(device);
  }
  return false;
}

std::u16string FindVirtualDisplayDevice(bool attachedOnly) {
  for (const DISPLAY_DEVICEW& device : DisplayDevices()) {
    if (IsVirtual(device) && (!attachedOnly || Attached(device))) return device.DeviceName;
  }
  return {};
}

bool IsDisplayMirrored(const std::u16string& gdiName) {
  DEVMODEW own{};
  if (!CurrentMode(gdiName.c_str(), own)) return false;
  for (const DISPLAY_DEVICEW& device : DisplayDevices()) {
    if (!Attached(device) || Lower(device.DeviceName) == Lower(gdiName)) continue;
    DEVMODEW other{};
    if (CurrentMode(device.DeviceName, other) && other.dmPosition.x == own.dmPosition.x &&
        other.dmPosition.y == own.dmPosition.y) {
      return true;
    }
  }
  return false;
}

std::uint32_t GetDisplayRefreshRate() {
  const std::u16string name = FindVirtualDisplayDevice(true);
  DEVMODEW mode{};
  if (name.empty() || !CurrentMode(name.c_str(), mode) || mode.dmDisplayFrequency < 2) return 0;
  return mode.dmDisplayFrequency;
}

int CountAttachedDisplays() {
  const std::vector<DISPLAY_DEVICEW> devices = DisplayDevices();
  return static_cast<int>(std::count_if(devices.begin(), devices.end(), Attached));
}

}  // namespace brindle
