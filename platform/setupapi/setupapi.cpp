#include "platform/setupapi/setupapi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/advapi32/process_account.h"
#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/combase/combase_guid.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/setupapi/device_install_rights.h"
#include "platform/setupapi/device_list.h"

using namespace brindle::platform;

namespace {

struct DeviceElement {
  DeviceEntry device;
  std::u16string name;  // the name given at creation, for the instance id
  bool registered = false;
};

class DeviceInfoSet final : public KernelObject {
 public:
  DeviceInfoSet(GUID classGuid, std::vector<DeviceElement> elements)
      : KernelObject(ObjectType::kDeviceInfoSet), classGuid(classGuid), elements(std::move(elements)) {}
  const GUID classGuid;
  std::mutex mutex;
  std::vector<DeviceElement> elements;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameTextNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::u16string GuidText(const GUID& guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The property as registry data: a multi-string ends with an empty string.
std::u16string PropertyText(const DeviceEntry& device, DWORD property) {
  if (property == SPDRP_DEVICEDESC) return device.description + u'\0';
  std::u16string text;
  for (const std::u16string& id : device.hardwareIds) text += id + u'\0';
  return text + u'\0';
}

// The set's element an SP_DEVINFO_DATA names (its index is kept in Reserved), or null with the
// last error set.
DeviceElement* ElementOf(DeviceInfoSet& set, PSP_DEVINFO_DATA data) {
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->Reserved >= set.elements.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.elements[data->Reserved];
}

void DescribeElement(const DeviceInfoSet& set, std::size_t index, PSP_DEVINFO_DATA data) {
  data->ClassGuid = set.classGuid;
  data->DevInst = static_cast<DWORD>(index + 1);
  data->Reserved = index;
}

// "ROOT\<NAME>\0000", the first number no device of the machine has.
std::u16string FreeInstanceId(const std::vector<DeviceEntry>& devices, const std::u16string& name) {
  std::u16string base = u"ROOT\\";
  for (char16_t c : name) base += UpperAscii(c);
  for (int number = 0;; ++number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "\\%04d", number);
    const std::u16string id = base + std::u16string(digits, digits + std::strlen(digits));
    bool taken = false;
    for (const DeviceEntry& device : devices) taken = taken || SameTextNoCase(device.instanceId, id);
    if (!taken) return id;
  }
}

}  // namespace

namespace brindle::platform {

bool MayInstallDevices() {
  const ProcessAccount account = CurrentProcessAccount();
  return account.elevated || account.localSystem;
}

}  // namespace brindle::platform

namespace {

BOOL RegisterDevice(DeviceElement& element) {
  if (element.registered) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  const bool written = UpdateDeviceList([&](std::vector<DeviceEntry>& devices) {
    element.device.instanceId = FreeInstanceId(devices, element.name);
    devices.push_back(element.device);
  });
  if (!written) return Fail(ERROR_ACCESS_DENIED);
  element.registered = true;
  return TRUE;
}

BOOL RemoveDevice(DeviceElement& element) {
  if (!element.registered || element.device.instanceId.empty()) return Fail(ERROR_NO_SUCH_DEVINST);
  bool found = false;
  const bool written = UpdateDeviceList([&](std::vector<DeviceEntry>& devices) {
    for (auto it = devices.begin(); it != devices.end();) {
      if (SameTextNoCase(it->instanceId, element.device.instanceId)) {
        found = true;
        it = devices.erase(it);
      } else {
        ++it;
      }
    }
  });
  if (!written) return Fail(ERROR_ACCESS_DENIED);
  element.registered = false;
  return found ? TRUE : Fail(ERROR_NO_SUCH_DEVINST);
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
  if (ClassGuid == nullptr || Enumerator != nullptr || hwndParent != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string text = GuidText(*ClassGuid);
  std::vector<DeviceElement> elements;
  for (DeviceEntry& device : ReadDeviceList()) {
    if (!SameTextNoCase(device.classGuid, text)) continue;
    if ((Flags & DIGCF_PRESENT) && !device.present) continue;
    const bool registered = !device.instanceId.empty();
    elements.push_back(DeviceElement{std::move(device), {}, registered});
  }
  return InsertHandle(std::make_shared<DeviceInfoSet>(*ClassGuid, std::move(elements)));
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent) {
  if (ClassGuid == nullptr || hwndParent != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<DeviceInfoSet>(*ClassGuid, std::vector<DeviceElement>{}));
}

BOOL SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                              PCWSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                              PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (ClassGuid == nullptr || hwndParent != nullptr || CreationFlags != DICD_GENERATE_ID) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (std::memcmp(ClassGuid, &set->classGuid, sizeof(GUID)) != 0) return Fail(ERROR_CLASS_MISMATCH);
  const std::u16string name = DeviceName == nullptr ? std::u16string() : std::u16string(DeviceName);
  if (name.empty() || name.find(u'\\') != std::u16string::npos) return Fail(ERROR_INVALID_DEVINST_NAME);
  if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(set->mutex);
  DeviceElement element;
  element.name = name;
  element.device.classGuid = GuidText(*ClassGuid);
  element.device.present = true;
  element.device.description = DeviceDescription == nullptr ? std::u16string() : std::u16string(DeviceDescription);
  set->elements.push_back(std::move(element));
  if (DeviceInfoData != nullptr) DescribeElement(*set, set->elements.size() - 1, DeviceInfoData);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard lock(set->mutex);
  if (MemberIndex >= set->elements.size()) return Fail(ERROR_NO_MORE_ITEMS);
  DescribeElement(*set, MemberIndex, DeviceInfoData);
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(set->mutex);
  const DeviceElement* element = ElementOf(*set, DeviceInfoData);
  if (element == nullptr) return FALSE;
  if (Property != SPDRP_HARDWAREID && Property != SPDRP_DEVICEDESC) return Fail(ERROR_INVALID_DATA);
  const std::u16string text = PropertyText(element->device, Property);
  const DWORD size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (PropertyRegDataType) *PropertyRegDataType = Property == SPDRP_HARDWAREID ? REG_MULTI_SZ_TYPE : 1;
  if (RequiredSize) *RequiredSize = size;
  if (PropertyBuffer == nullptr || PropertyBufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(PropertyBuffer, text.data(), size);
  return TRUE;
}

BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       const BYTE* PropertyBuffer, DWORD PropertyBufferSize) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(set->mutex);
  DeviceElement* element = ElementOf(*set, DeviceInfoData);
  if (element == nullptr) return FALSE;
  if (Property != SPDRP_HARDWAREID && Property != SPDRP_DEVICEDESC) return Fail(ERROR_INVALID_REG_PROPERTY);
  if (PropertyBuffer == nullptr || PropertyBufferSize % sizeof(char16_t) != 0) return Fail(ERROR_INVALID_DATA);
  std::u16string text(PropertyBufferSize / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), PropertyBuffer, PropertyBufferSize);
  if (Property == SPDRP_DEVICEDESC) {
    if (text.empty() || text.back() != u'\0') return Fail(ERROR_INVALID_DATA);
    element->device.description = text.substr(0, text.find(u'\0'));
  } else {
    if (text.size() < 2 || text[text.size() - 1] != u'\0' || text[text.size() - 2] != u'\0') {
      return Fail(ERROR_INVALID_DATA);
    }
    std::vector<std::u16string> ids;
    for (std::size_t at = 0; at < text.size() && text[at] != u'\0';) {
      const std::size_t end = text.find(u'\0', at);
      ids.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    element->device.hardwareIds = std::move(ids);
  }
  if (!element->registered) return TRUE;
  const DeviceEntry changed = element->device;
  UpdateDeviceList([&](std::vector<DeviceEntry>& devices) {
    for (DeviceEntry& device : devices) {
      if (SameTextNoCase(device.instanceId, changed.instanceId)) {
        device.hardwareIds = changed.hardwareIds;
        device.description = changed.description;
      }
    }
  });
  return TRUE;
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  auto set = LookupHandleAs<::DeviceInfoSet>(DeviceInfoSet, ObjectType::kDeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (InstallFunction != DIF_REGISTERDEVICE && InstallFunction != DIF_REMOVE) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(set->mutex);
  DeviceElement* element = ElementOf(*set, DeviceInfoData);
  if (element == nullptr) return FALSE;
  if (!MayInstallDevices()) return Fail(ERROR_ACCESS_DENIED);
  return InstallFunction == DIF_REGISTERDEVICE ? RegisterDevice(*element) : RemoveDevice(*element);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (!LookupHandle(DeviceInfoSet, ObjectType::kDeviceInfoSet) || !RemoveHandle(DeviceInfoSet)) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  return TRUE;
}
