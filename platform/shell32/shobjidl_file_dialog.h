// The common folder picker (shobjidl_core.h): CLSID_FileOpenDialog through CoCreateInstance with
// IFileOpenDialog (GetOptions, SetOptions, Show, GetResult) and the picked IShellItem
// (GetDisplayName with SIGDN_FILESYSPATH).
//
// Nobody sits at the dialog: Show records "IFileOpenDialog.Show", owner, options (hex) in the UI
// records (platform/user32/ui_records.h) and takes the test's scripted answer "file-dialog-path"
// as the user's choice; without one the user cancelled.
#pragma once

#include "platform/base/windef.h"
#include "platform/combase/objidl.h"

inline constexpr GUID CLSID_FileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
inline constexpr GUID IID_IFileOpenDialog = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};

using FILEOPENDIALOGOPTIONS = DWORD;
constexpr FILEOPENDIALOGOPTIONS FOS_PICKFOLDERS = 0x00000020;
constexpr FILEOPENDIALOGOPTIONS FOS_FORCEFILESYSTEM = 0x00000040;
constexpr FILEOPENDIALOGOPTIONS FOS_PATHMUSTEXIST = 0x00000800;
constexpr FILEOPENDIALOGOPTIONS FOS_NOCHANGEDIR = 0x00000008;

enum SIGDN : DWORD { SIGDN_FILESYSPATH = 0x80058000 };

struct IShellItem : IUnknown {
  // The path in a block freed with CoTaskMemFree; E_INVALIDARG for another form.
  virtual HRESULT GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) = 0;
};

struct IFileOpenDialog : IUnknown {
  virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS fos) = 0;
  virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* pfos) = 0;
  // S_OK with a choice; HRESULT_FROM_WIN32(ERROR_CANCELLED) when the user cancelled.
  virtual HRESULT Show(HWND hwndOwner) = 0;
  // The choice of the last successful Show; E_UNEXPECTED before one.
  virtual HRESULT GetResult(IShellItem** ppsi) = 0;
};

namespace brindle::platform {
// What CoCreateInstance calls for CLSID_FileOpenDialog.
HRESULT CreateFileOpenDialog(const GUID& iid, void** object);
}  // namespace brindle::platform
