#include "platform/setupapi/newdev.h"

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/setupapi/device_install_rights.h"
#include "platform/setupapi/device_list.h"
#include "platform/setupapi/setupapi.h"

using namespace brindle::platform;

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR HardwareId, LPCWSTR FullInfPath, DWORD InstallFlags,
                                        BOOL* bRebootRequired) {
  if (HardwareId == nullptr || *HardwareId == u'\0' || FullInfPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((InstallFlags & ~INSTALLFLAG_BITS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (!MayInstallDevices()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const DWORD attributes = GetFileAttributesW(FullInfPath);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const std::u16string id = HardwareId;
  bool matched = false;
  const bool written = UpdateDeviceList([&](std::vector<DeviceEntry>& devices) {
    for (DeviceEntry& device : devices) {
      if (!device.present || !HasHardwareId(device, id)) continue;
      device.driverInf = FullInfPath;
      matched = true;
    }
  });
  if (!written) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!matched) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  if (bRebootRequired != nullptr) *bRebootRequired = FALSE;
  return TRUE;
}
