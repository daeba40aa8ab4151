// Driver installation (newdev.h; newdev.dll): UpdateDriverForPlugAndPlayDevicesW over the machine
// model's device list (device_list.h): binding an INF's driver to the present devices with a
// hardware id. The driver itself is an outside program; in the model it sees the binding in the
// device list and starts.
#pragma once

#include "platform/base/windef.h"

constexpr DWORD INSTALLFLAG_FORCE = 0x00000001;
constexpr DWORD INSTALLFLAG_READONLY = 0x00000002;
constexpr DWORD INSTALLFLAG_NONINTERACTIVE = 0x00000004;
constexpr DWORD INSTALLFLAG_BITS = 0x00000007;

// TRUE once every present device whose hardware ids include HardwareId (compared without case)
// has the INF's driver; *bRebootRequired becomes FALSE. FALSE with ERROR_INVALID_PARAMETER (no id
// or INF), ERROR_INVALID_FLAGS (flags beyond INSTALLFLAG_BITS), ERROR_ACCESS_DENIED (not
// elevated), ERROR_FILE_NOT_FOUND (no INF at that path) or ERROR_NO_SUCH_DEVINST (no such device).
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath, DWORD InstallFlags,
                                        BOOL* bRebootRequired);
