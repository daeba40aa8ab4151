// The active display configuration (winuser.h, wingdi.h): GetDisplayConfigBufferSizes,
// QueryDisplayConfig (QDC_ONLY_ACTIVE_PATHS) and DisplayConfigGetDeviceInfo for a source's GDI
// name and a target's SDR white level. Paths come from the display topology
// (display_topology.h); a configuration that changes between the size query and the query gives
// ERROR_INSUFFICIENT_BUFFER, as on Windows.
#pragma once

#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/windef.h"

constexpr UINT32 QDC_ONLY_ACTIVE_PATHS = 0x00000002;

struct DISPLAYCONFIG_PATH_SOURCE_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_TARGET_INFO {
  LUID adapterId;
  UINT32 id;
  UINT32 modeInfoIdx;
  UINT32 outputTechnology;
  UINT32 rotation;
  UINT32 scaling;
  UINT32 refreshRateNumerator;
  UINT32 refreshRateDenominator;
  UINT32 scanLineOrdering;
  BOOL targetAvailable;
  UINT32 statusFlags;
};

struct DISPLAYCONFIG_PATH_INFO {
  DISPLAYCONFIG_PATH_SOURCE_INFO sourceInfo;
  DISPLAYCONFIG_PATH_TARGET_INFO targetInfo;
  UINT32 flags;
};

// Mode records are not filled by this stand-in; callers size the array only.
struct DISPLAYCONFIG_MODE_INFO {
  UINT32 infoType;
  UINT32 id;
  LUID adapterId;
  BYTE mode[48];
};

enum DISPLAYCONFIG_DEVICE_INFO_TYPE : UINT32 {
  DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME = 1,
  DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL = 11,
};

struct DISPLAYCONFIG_DEVICE_INFO_HEADER {
  DISPLAYCONFIG_DEVICE_INFO_TYPE type;
  UINT32 size;
  LUID adapterId;
  UINT32 id;
};

struct DISPLAYCONFIG_SOURCE_DEVICE_NAME {
  DISPLAYCONFIG_DEVICE_INFO_HEADER header;
  WCHAR viewGdiDeviceName[32];
};

struct DISPLAYCONFIG_SDR_WHITE_LEVEL {
  DISPLAYCONFIG_DEVICE_INFO_HEADER header;
  ULONG SDRWhiteLevel;  // 1000 stands for 80 nits
};

// Win32 error codes (LONG): ERROR_SUCCESS, ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER.
LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements, UINT32* numModeInfoArrayElements);
LONG QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                        UINT32* numModeInfoArrayElements, DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                        void* currentTopologyId);
LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket);
