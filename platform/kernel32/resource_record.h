// One resource as FindResourceW hands it out (internal to the platform layer): HRSRC and
// HGLOBAL both point at a record that lives as long as its module.
#pragma once

#include "platform/base/win_types.h"

namespace brindle::platform {

struct ResourceRecord {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

}  // namespace brindle::platform

namespace brindle::platform {

// A module of LoadLibraryExW(LOAD_LIBRARY_AS_DATAFILE), or false.
bool IsDataFileModule(HMODULE module);
// The record of (type, id) in such a module; null with ERROR_RESOURCE_DATA_NOT_FOUND (no resource
// section), ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
ResourceRecord* FindDataFileResource(HMODULE module, WORD type, WORD id);

}  // namespace brindle::platform
