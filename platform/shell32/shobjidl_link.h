// Shell links (shobjidl_core.h, objidl.h): the ShellLink class through CoCreateInstance with
// IShellLinkW (SetPath, SetArguments, SetWorkingDirectory, SetDescription, SetIconLocation) and
// IPersistFile (Save), which writes the file in the Shell Link Binary File Format
// ([MS-SHLLINK]): the header, a LinkInfo with the target's local path, and the string data.
#pragma once

#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

inline constexpr GUID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IShellLinkW : IUnknown {
  // E_INVALIDARG for a null text; the format keeps at most 32,767 characters per string.
  virtual HRESULT SetPath(LPCWSTR pszFile) = 0;
  virtual HRESULT SetArguments(LPCWSTR pszArgs) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
};

struct IPersistFile : IUnknown {
  // Writes the link to pszFileName (replacing it); E_FAIL without a target, else the file
  // error as an HRESULT.
  virtual HRESULT Save(LPCWSTR pszFileName, BOOL fRemember) = 0;
};

namespace brindle::platform {
// What CoCreateInstance calls for CLSID_ShellLink.
HRESULT CreateShellLinkObject(const GUID& iid, void** object);
}  // namespace brindle::platform
