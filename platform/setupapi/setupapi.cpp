#include "platform/setupapi/setupapi.h"

#include <cstring>
#include <vector>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/combase/combase_guid.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/setupapi/device_list.h"

using namespace brindle::platform;

namespace {

class DeviceInfoSet final : public KernelObject {
 public:
  DeviceInfoSet(GUID classGuid, std::vector<DeviceEntry> devices)
      : KernelObject(ObjectType::kDeviceInfoSet), classGuid(classGuid), devices(std::move(devices)) {}
  const GUID classGuid;
  const std::vector<DeviceEntry> devices;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool SameGuidText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The property as registry data: a multi-string ends with an empty string.
std::u16string PropertyText(const DeviceEntry& device, DWORD property) {
  if (property == SPDRP_DEVICEDESC) return device.description + u'\0';
  std::u16string text;
  for (const std::u16string& id : device.hardwareIds) text += id + u'\0';
  return text + u'\0';
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
  if (ClassGuid == nullptr || Enumerator != nullptr || hwndParent != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WCHAR text[40] = {};
  StringFromGUID2(*ClassGuid, text, 40);
  std::vector<DeviceEntry> devices;
  for (DeviceEntry& device : ReadDeviceList()) {
    if (!SameGuidText(device.classGuid, text)) continue;
    if ((Flags & DIGCF_PRESENT) && !device.present) continue;
    devices.push_back(std::move(device));
  }
  return InsertHandle(std::make_shared<DeviceInfoSet>(*ClassGuid, std::move(devices)));
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (MemberIndex >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
  DeviceInfoData->ClassGuid = set->classGuid;
  DeviceInfoData->DevInst = MemberIndex + 1;
  DeviceInfoData->Reserved = MemberIndex;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA) ||
      DeviceInfoData->Reserved >= set->devices.size()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (Property != SPDRP_HARDWAREID && Property != SPDRP_DEVICEDESC) return Fail(ERROR_INVALID_DATA);
  const std::u16string text = PropertyText(set->devices[DeviceInfoData->Reserved], Property);
  const DWORD size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (PropertyRegDataType) *PropertyRegDataType = Property == SPDRP_HARDWAREID ? REG_MULTI_SZ_TYPE : 1;
  if (RequiredSize) *RequiredSize = size;
  if (PropertyBuffer == nullptr || PropertyBufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(PropertyBuffer, text.data(), size);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (!LookupHandle(DeviceInfoSet, ObjectType::kDeviceInfoSet) || !RemoveHandle(DeviceInfoSet)) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  return TRUE;
}
