// The shell's open folder windows (exdisp.h, servprov.h, shobjidl.h, shlobj_core.h): the
// ShellWindows object (CLSID_ShellWindows: IShellWindows::get_Count and Item), each window's
// IWebBrowserApp::get_HWND and IServiceProvider::QueryService (SID_STopLevelBrowser gives its
// IShellBrowser), IShellBrowser::QueryActiveShellView, the view's IFolderView::GetFolder
// (IPersistFolder2), IPersistFolder2::GetCurFolder and SHGetPathFromIDListW.
//
// The shell here is a model over the X display: every top-level window of class "CabinetWClass"
// or "ExploreWClass" is an open folder window, and its window property _BRINDLE_SHELL_FOLDER
// (UTF-8: a Windows path, or an absolute Linux path) names the folder it shows. A window without
// the property shows a virtual location (This PC, say), whose item list has no file-system path.
#pragma once

#include "platform/base/windef.h"
#include "platform/oleaut32/oleauto.h"

using SHANDLE_PTR = LONG_PTR;

inline constexpr GUID CLSID_ShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
inline constexpr GUID IID_IShellWindows = {0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
inline constexpr GUID IID_IWebBrowserApp = {0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IServiceProvider = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
inline constexpr GUID IID_IShellBrowser = {0x000214E2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IShellView = {0x000214E3, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IFolderView = {0xCDE725B0, 0xCCC9, 0x4519, {0x91, 0x7E, 0x32, 0x5D, 0x72, 0xFA, 0xB4, 0xCE}};
inline constexpr GUID IID_IPersistFolder2 = {0x1AC3D9F0, 0x175C, 0x11D1, {0x95, 0xBE, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x4F}};
inline constexpr GUID SID_STopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};

struct SHITEMID {
  USHORT cb;  // the size of this item with cb itself; 0 ends the list
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct IShellWindows : IDispatch {
  virtual HRESULT get_Count(long* Count) = 0;
  // A VT_I4 index from 0; S_FALSE with a null window past the last one.
  virtual HRESULT Item(VARIANT index, IDispatch** Folder) = 0;
};

// Also answers IServiceProvider through QueryInterface.
struct IWebBrowserApp : IDispatch {
  virtual HRESULT get_HWND(SHANDLE_PTR* pHWND) = 0;
};

struct IServiceProvider : IUnknown {
  // E_NOINTERFACE for a service other than SID_STopLevelBrowser with IID_IShellBrowser.
  virtual HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};

struct IShellView : IUnknown {};  // answers IFolderView through QueryInterface

struct IShellBrowser : IUnknown {
  virtual HRESULT QueryActiveShellView(IShellView** ppshv) = 0;
};

struct IFolderView : IUnknown {
  // Only IID_IPersistFolder2.
  virtual HRESULT GetFolder(REFIID riid, void** ppv) = 0;
};

struct IPersistFolder2 : IUnknown {
  // The folder's item list (CoTaskMemFree frees it).
  virtual HRESULT GetCurFolder(PIDLIST_ABSOLUTE* ppidl) = 0;
};

// The folder's path; FALSE for a virtual location or a null list.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);

namespace brindle::platform {
// What CoCreateInstance calls for CLSID_ShellWindows.
HRESULT CreateShellWindows(REFIID riid, void** ppv);
}  // namespace brindle::platform
