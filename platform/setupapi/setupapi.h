// Device installation (setupapi.h): SetupDiGetClassDevsW, SetupDiEnumDeviceInfo,
// SetupDiGetDeviceRegistryPropertyW, SetupDiDestroyDeviceInfoList; and creating a root-enumerated
// device node: SetupDiCreateDeviceInfoList, SetupDiCreateDeviceInfoW,
// SetupDiSetDeviceRegistryPropertyW, SetupDiCallClassInstaller (DIF_REGISTERDEVICE, DIF_REMOVE).
// All over the machine model's device list (device_list.h). Only a class's devices are listed
// (DIGCF_PRESENT keeps the present ones), and only the hardware ids and the description are
// properties. Registering or removing a device node needs an elevated process, as on Windows.
#pragma once

#include "platform/base/windef.h"

using HDEVINFO = HANDLE;
using DI_FUNCTION = UINT;

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD REG_MULTI_SZ_TYPE = 7;  // REG_MULTI_SZ
constexpr DWORD DICD_GENERATE_ID = 0x00000001;
constexpr DI_FUNCTION DIF_REMOVE = 0x00000005;
constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x00000019;

// SetupAPI's own error codes (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | n).
constexpr DWORD ERROR_CLASS_MISMATCH = 0xE0000201;
constexpr DWORD ERROR_INVALID_DEVINST_NAME = 0xE0000205;
constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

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

// An empty set for devices of one class (a null class is not provided: ERROR_INVALID_PARAMETER).
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent);
// A new element of the set, not yet a device of the machine. Only DICD_GENERATE_ID is provided:
// the name is a plain device name (no backslash, else ERROR_INVALID_DEVINST_NAME) that becomes
// "ROOT\<NAME>\<four digits>" when registered. A class other than the set's gives
// ERROR_CLASS_MISMATCH.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                              PCWSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                              PSP_DEVINFO_DATA DeviceInfoData);
// SPDRP_HARDWAREID (a multi-string ending in two NULs, else ERROR_INVALID_DATA) or
// SPDRP_DEVICEDESC; another property gives ERROR_INVALID_REG_PROPERTY. A registered device's
// line in the device list changes with it.
BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       const BYTE* PropertyBuffer, DWORD PropertyBufferSize);
// DIF_REGISTERDEVICE makes a created element a present device of the machine
// (ERROR_DEVINST_ALREADY_EXISTS for one registered already); DIF_REMOVE takes a registered device
// off the machine (ERROR_NO_SUCH_DEVINST for one that is not). Both need an elevated process
// (ERROR_ACCESS_DENIED); another function gives ERROR_INVALID_PARAMETER.
BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
