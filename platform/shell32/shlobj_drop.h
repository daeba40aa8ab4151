// The clipboard's file-list records (shlobj_core.h): DROPFILES, the header of a CF_HDROP block,
// and the drop effect of "Preferred DropEffect" (oleidl.h's DROPEFFECT values).
#pragma once

#include "platform/base/windef.h"

struct DROPFILES {
  DWORD pFiles;  // offset of the file list from the start of the block
  POINT pt;
  BOOL fNC;
  BOOL fWide;  // the list is UTF-16
};

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
