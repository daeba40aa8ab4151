#include "platform/version/winver.h"

#include <cstring>
#include <string>

#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/datafile_module.h"
#include "platform/kernel32/winbase_resource.h"

namespace {

constexpr WORD kRtVersion = 16;
constexpr WORD kVersionInfoId = 1;
constexpr DWORD kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kHeaderBytes = 6 + 16 * 2;  // wLength, wValueLength, wType, L"VS_VERSION_INFO"
constexpr std::size_t kFixedOffset = (kHeaderBytes + 3) & ~std::size_t{3};

bool NamesThisProgram(LPCWSTR path) {
  WCHAR own[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, own, 1024);
  if (length == 0 || length >= 1024) return false;
  const std::u16string a(path), b(own, length);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Hands the version block of the file to `use`; false with the last error set.
template <typename Use>
bool WithVersionBlock(LPCWSTR path, Use use) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HMODULE module = nullptr;
  const bool own = NamesThisProgram(path);
  if (!own) {
    module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
      if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
  }
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kVersionInfoId), MAKEINTRESOURCEW(kRtVersion));
  bool ok = false;
  if (found == nullptr) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  } else {
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    ok = use(bytes, SizeofResource(module, found));
  }
  if (module != nullptr) FreeLibrary(module);
  return ok;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  DWORD size = 0;
  WithVersionBlock(lptstrFilename, [&](const BYTE*, DWORD length) {
    size = length;
    return true;
  });
  return size;
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (lpData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithVersionBlock(lptstrFilename, [&](const BYTE* bytes, DWORD length) {
           if (dwLen < length) {
             SetLastError(ERROR_INSUFFICIENT_BUFFER);
             return false;
           }
           std::memcpy(lpData, bytes, length);
           return true;
         })
             ? TRUE
             : FALSE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr || puLen == nullptr ||
      std::u16string(lpSubBlock) != u"\\") {
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(pBlock);
  const std::size_t length = bytes[0] | static_cast<std::size_t>(bytes[1]) << 8;
  const std::size_t valueLength = bytes[2] | static_cast<std::size_t>(bytes[3]) << 8;
  if (valueLength < sizeof(VS_FIXEDFILEINFO) || length < kFixedOffset + sizeof(VS_FIXEDFILEINFO)) return FALSE;
  DWORD signature = 0;
  std::memcpy(&signature, bytes + kFixedOffset, sizeof signature);
  if (signature != kFixedSignature) return FALSE;
  *lplpBuffer = const_cast<BYTE*>(bytes + kFixedOffset);
  *puLen = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
