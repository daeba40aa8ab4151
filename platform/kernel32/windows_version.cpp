#include <cstdio>
#include <fstream>
#include <string>

#include "platform/base/machine_model.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/winnt_version.h"

namespace {


std::string VersionPath() { return brindle::platform::MachineRootPath() + "/system/windows-version"; }

bool ReadVersion(ULONG* major, ULONG* minor, ULONG* build) {
  std::ifstream file(VersionPath());
  std::string text;
  if (!std::getline(file, text)) return false;
  unsigned a = 0, b = 0, c = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &rest) != 3) return false;
  *major = a;
  *minor = b;
  *build = c;
  return true;
}

}  // namespace

namespace brindle::platform {
bool HasConfiguredVersion() { return std::ifstream(VersionPath()).good(); }
}  // namespace brindle::platform

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
  if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW)) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG major = 0, minor = 0, build = 0;
  if (!ReadVersion(&major, &minor, &build)) return STATUS_UNSUCCESSFUL;
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  lpVersionInformation->dwBuildNumber = build;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  lpVersionInformation->szCSDVersion[0] = 0;
  return STATUS_SUCCESS;
}
