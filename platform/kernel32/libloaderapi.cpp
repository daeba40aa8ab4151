#include "platform/kernel32/libloaderapi.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/path_mapping.h"
#include "platform/base/text_case.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/system_modules.h"

namespace {
// Any non-null value stands for the program's own module.
char gProgramModule;
}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr && hModule != &gProgramModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char linuxPath[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", linuxPath, sizeof(linuxPath) - 1);
  if (length <= 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::u16string path = brindle::platform::WindowsPathFromLinux(std::string(linuxPath, length));
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return &gProgramModule;
  // ntdll is mapped into every process; the other system modules only once loaded.
  if (brindle::platform::EqualsIgnoringCase(lpModuleName, u"ntdll.dll")) {
    return brindle::platform::LoadSystemModule(lpModuleName);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
