#include "platform/kernel32/datafile_module.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/base/path_mapping.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/libloaderapi.h"
#include "platform/kernel32/resource_record.h"
#include "platform/kernel32/system_modules.h"

namespace brindle::platform {
namespace {

constexpr std::string_view kResourceSection = ".brindle_rsrc";
constexpr std::size_t kRecordHeaderSize = 16;  // type, id, size, reserved.

struct DataFileModule {
  void* mapping = MAP_FAILED;
  std::size_t size = 0;
  bool hasResources = false;
  std::vector<std::pair<std::pair<WORD, WORD>, ResourceRecord>> records;

  ~DataFileModule() {
    if (mapping != MAP_FAILED) munmap(mapping, size);
  }
};

std::mutex modulesMutex;
std::set<DataFileModule*>& LiveModules() {
  static auto* modules = new std::set<DataFileModule*>();
  return *modules;
}

std::uint32_t ReadLittle32(const BYTE* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The bytes of the resource section, or false when the file is not a well-formed ELF program.
// A program without the section is well-formed: `found` stays false.
bool FindResourceSection(const BYTE* file, std::size_t size, std::string_view& section, bool& found) {
  found = false;
  Elf64_Ehdr header;
  if (size < sizeof header) return false;
  std::memcpy(&header, file, sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return false;
  }
  if (header.e_shoff > size || header.e_shnum > (size - header.e_shoff) / sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum) {
    return false;
  }
  auto sectionAt = [&](std::size_t index) {
    Elf64_Shdr entry;
    std::memcpy(&entry, file + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof entry);
    return entry;
  };
  const Elf64_Shdr names = sectionAt(header.e_shstrndx);
  if (names.sh_offset > size || names.sh_size > size - names.sh_offset) return false;
  const std::string_view nameTable(reinterpret_cast<const char*>(file + names.sh_offset), names.sh_size);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr entry = sectionAt(i);
    if (entry.sh_name >= nameTable.size()) continue;
    const std::string_view name = nameTable.substr(entry.sh_name, nameTable.find('\0', entry.sh_name) - entry.sh_name);
    if (name != kResourceSection || entry.sh_type == SHT_NOBITS) continue;
    if (entry.sh_offset > size || entry.sh_size > size - entry.sh_offset) return false;
    section = std::string_view(reinterpret_cast<const char*>(file + entry.sh_offset), entry.sh_size);
    found = true;
    return true;
  }
  return true;
}

bool ReadRecords(std::string_view section, DataFileModule& module) {
  const auto* bytes = reinterpret_cast<const BYTE*>(section.data());
  std::size_t position = 0;
  while (position < section.size()) {
    if (section.size() - position < kRecordHeaderSize) return false;
    const std::uint32_t type = ReadLittle32(bytes + position);
    const std::uint32_t id = ReadLittle32(bytes + position + 4);
    const std::uint32_t length = ReadLittle32(bytes + position + 8);
    position += kRecordHeaderSize;
    if (type > 0xFFFF || id > 0xFFFF || length > section.size() - position) return false;
    module.records.push_back({{static_cast<WORD>(type), static_cast<WORD>(id)}, ResourceRecord{bytes + position, length}});
    position += (static_cast<std::size_t>(length) + 3) / 4 * 4;
  }
  return true;
}

}  // namespace

bool IsDataFileModule(HMODULE module) {
  std::lock_guard lock(modulesMutex);
  return LiveModules().count(static_cast<DataFileModule*>(module)) != 0;
}

ResourceRecord* FindDataFileResource(HMODULE hModule, WORD type, WORD id) {
  std::lock_guard lock(modulesMutex);
  auto* module = static_cast<DataFileModule*>(hModule);
  if (LiveModules().count(module) == 0 || !module->hasResources) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeKnown = false;
  for (auto& [key, record] : module->records) {
    if (key.first != type) continue;
    typeKnown = true;
    if (key.second == id) return &record;
  }
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

}  // namespace brindle::platform

using namespace brindle::platform;

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (dwFlags == LOAD_LIBRARY_SEARCH_SYSTEM32 && hFile == nullptr) return LoadSystemModule(lpLibFileName);
  if (lpLibFileName == nullptr || hFile != nullptr || dwFlags != LOAD_LIBRARY_AS_DATAFILE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto path = LinuxPathFromWindows(lpLibFileName);
  const int descriptor = path ? open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (descriptor < 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto module = std::make_unique<DataFileModule>();
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    module->size = static_cast<std::size_t>(status.st_size);
    module->mapping = mmap(nullptr, module->size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  }
  close(descriptor);
  std::string_view section;
  if (module->mapping == MAP_FAILED ||
      !FindResourceSection(static_cast<const BYTE*>(module->mapping), module->size, section, module->hasResources) ||
      !ReadRecords(section, *module)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::lock_guard lock(modulesMutex);
  LiveModules().insert(module.get());
  SetLastError(ERROR_SUCCESS);
  return module.release();
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (hLibModule != nullptr && hLibModule == GetModuleHandleW(nullptr)) return TRUE;
  if (IsSystemModule(hLibModule)) return TRUE;
  std::unique_ptr<DataFileModule> module;
  {
    std::lock_guard lock(modulesMutex);
    auto found = LiveModules().find(static_cast<DataFileModule*>(hLibModule));
    if (found == LiveModules().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    module.reset(*found);
    LiveModules().erase(found);
  }
  return TRUE;
}
