#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/kernel32/embedded_resources.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/resource_record.h"
#include "platform/kernel32/winbase_resource.h"

namespace {

using Resource = brindle::platform::ResourceRecord;

// type, id -> bytes. Entries are never removed, so their addresses serve as HRSRC and HGLOBAL.
std::mutex registryMutex;
std::map<std::pair<WORD, WORD>, Resource>& Registry() {
  static auto* registry = new std::map<std::pair<WORD, WORD>, Resource>();
  return *registry;
}
// Group directories and version blocks are built at registration and kept here.
std::vector<std::vector<BYTE>>& GroupDirectories() {
  static auto* groups = new std::vector<std::vector<BYTE>>();
  return *groups;
}

// The type numbers as plain constants: registration runs during static initialisation, when the
// RT_ pointers of the header may not be initialised yet in this translation unit.
constexpr WORD kRtIcon = 3;
constexpr WORD kRtGroupIcon = 14;
constexpr WORD kRtVersion = 16;
constexpr WORD kVersionInfoId = 1;  // VS_VERSION_INFO

bool IsIntResource(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
WORD IntResource(LPCWSTR name) { return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)); }

bool IsOwnModule(HMODULE module) { return module == nullptr || module == GetModuleHandleW(nullptr); }
bool IsKnownModule(HMODULE module) { return IsOwnModule(module) || brindle::platform::IsDataFileModule(module); }

template <typename T>
T ReadLittle(const BYTE* bytes) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
  return value;
}

void PutLittle(std::vector<BYTE>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

namespace brindle::platform {

bool RegisterIconResource(WORD groupId, const BYTE* icoFile, std::size_t size, WORD firstIconId) {
  // ICONDIR: reserved 0, type 1, count; then 16-byte ICONDIRENTRY records.
  if (icoFile == nullptr || size < 6 || ReadLittle<WORD>(icoFile) != 0 || ReadLittle<WORD>(icoFile + 2) != 1) {
    return false;
  }
  const WORD count = ReadLittle<WORD>(icoFile + 4);
  if (count == 0 || size < 6 + 16u * count) return false;
  std::vector<BYTE> group(icoFile, icoFile + 6);
  std::vector<std::pair<WORD, Resource>> images;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = icoFile + 6 + 16 * i;
    const DWORD length = ReadLittle<DWORD>(entry + 8);
    const DWORD offset = ReadLittle<DWORD>(entry + 12);
    if (offset > size || length > size - offset) return false;
    const WORD id = static_cast<WORD>(firstIconId + i);
    // GRPICONDIRENTRY: the first 12 bytes of the file's entry, then the RT_ICON id.
    group.insert(group.end(), entry, entry + 12);
    PutLittle(group, id, 2);
    images.push_back({id, Resource{icoFile + offset, length}});
  }
  std::lock_guard lock(registryMutex);
  GroupDirectories().push_back(std::move(group));
  const std::vector<BYTE>& stored = GroupDirectories().back();
  Registry()[{kRtGroupIcon, groupId}] = Resource{stored.data(), static_cast<DWORD>(stored.size())};
  for (const auto& [id, image] : images) Registry()[{kRtIcon, id}] = image;
  return true;
}

bool RegisterVersionResource(WORD major, WORD minor, WORD build, WORD revision) {
  // VS_VERSIONINFO: wLength, wValueLength (the VS_FIXEDFILEINFO's 52 bytes), wType 0 (binary), the
  // key "VS_VERSION_INFO" with its NUL, padding to 32 bits, then the fixed information.
  std::vector<BYTE> block;
  PutLittle(block, 0, 2);  // wLength, set below
  PutLittle(block, 52, 2);
  PutLittle(block, 0, 2);
  for (char c : std::string_view("VS_VERSION_INFO")) PutLittle(block, static_cast<unsigned char>(c), 2);
  PutLittle(block, 0, 2);
  while (block.size() % 4 != 0) block.push_back(0);
  const std::uint32_t versionHigh = static_cast<std::uint32_t>(major) << 16 | minor;
  const std::uint32_t versionLow = static_cast<std::uint32_t>(build) << 16 | revision;
  const std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, versionHigh, versionLow, versionHigh, versionLow,
                                   0x3F,       0,          0x00040004,  1 /* VFT_APP */, 0, 0, 0};
  for (std::uint32_t word : fixed) PutLittle(block, word, 4);
  block[0] = static_cast<BYTE>(block.size());
  block[1] = static_cast<BYTE>(block.size() >> 8);
  std::lock_guard lock(registryMutex);
  GroupDirectories().push_back(std::move(block));
  const std::vector<BYTE>& stored = GroupDirectories().back();
  Registry()[{kRtVersion, kVersionInfoId}] = Resource{stored.data(), static_cast<DWORD>(stored.size())};
  return true;
}

}  // namespace brindle::platform

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!IsKnownModule(hModule) || !IsIntResource(lpName) || !IsIntResource(lpType)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (!IsOwnModule(hModule)) {
    return brindle::platform::FindDataFileResource(hModule, IntResource(lpType), IntResource(lpName));
  }
  std::lock_guard lock(registryMutex);
  const auto& registry = Registry();
  const auto found = registry.find({IntResource(lpType), IntResource(lpName)});
  if (found == registry.end()) {
    const bool typeKnown = std::any_of(registry.begin(), registry.end(),
                                       [&](const auto& item) { return item.first.first == IntResource(lpType); });
    SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return const_cast<Resource*>(&found->second);
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (!IsKnownModule(hModule) || hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return hResInfo;
}

LPVOID LockResource(HGLOBAL hResData) {
  if (hResData == nullptr) return nullptr;
  return const_cast<BYTE*>(static_cast<Resource*>(hResData)->data);
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (!IsKnownModule(hModule) || hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<Resource*>(hResInfo)->size;
}

int LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT) {
  if (presbits == nullptr || ReadLittle<WORD>(presbits) != 0 || ReadLittle<WORD>(presbits + 2) != (fIcon ? 1 : 2)) {
    return 0;
  }
  const WORD count = ReadLittle<WORD>(presbits + 4);
  int best = 0;
  int bestSize = 0;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = presbits + 6 + 14 * i;
    const int width = entry[0] == 0 ? 256 : entry[0];
    const int height = entry[1] == 0 ? 256 : entry[1];
    const int id = ReadLittle<WORD>(entry + 12);
    if (width == cxDesired && height == cyDesired) return id;
    const int size = width;
    const bool better = best == 0 || (size >= cxDesired && (bestSize < cxDesired || size < bestSize)) ||
                        (size < cxDesired && bestSize < cxDesired && size > bestSize);
    if (better) {
      best = id;
      bestSize = size;
    }
  }
  return best;
}
