// The system's version (ntddk.h, winnt.h): RtlGetVersion, which ntdll.dll exports
// (system_modules.h). The machine model names the version in "system/windows-version" as
// "<major>.<minor>.<build>"; without that file ntdll exports no RtlGetVersion.
#pragma once

#include "platform/base/win_types.h"

struct RTL_OSVERSIONINFOW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
};
using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;
constexpr ULONG VER_PLATFORM_WIN32_NT = 2;

// STATUS_INVALID_PARAMETER for a null pointer or a size other than the structure's (276 bytes);
// STATUS_UNSUCCESSFUL when the machine model's version cannot be read.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);

namespace brindle::platform {
// The machine model names a Windows version.
bool HasConfiguredVersion();
}  // namespace brindle::platform
