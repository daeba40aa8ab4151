// Device installation (setupapi.h): SetupDiGetClassDevsW, SetupDiEnumDeviceInfo,
// SetupDiGetDeviceRegistryPropertyW, SetupDiDestroyDeviceInfoList, over the machine model's device
// list (device_list.h). Only a class's devices are listed (DIGCF_PRESENT keeps the present ones),
// and only the hardware ids and the description are properties.
#pragma once

#include "platform/base/windef.h"

using HDEVINFO = HANDLE;

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD REG_MULTI_SZ_TYPE = 7;  // REG_MULTI_SZ

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER without a class (DIGCF_ALLCLASSES is not
// provided) or with an enumerator or window.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// FALSE with ERROR_NO_MORE_ITEMS past the last device; cbSize must be sizeof(SP_DEVINFO_DATA).
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// SPDRP_HARDWAREID as REG_MULTI_SZ, SPDRP_DEVICEDESC as REG_SZ; a short buffer gives
// ERROR_INSUFFICIENT_BUFFER with the size needed in *RequiredSize.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
