// COM task memory (combaseapi.h): CoTaskMemAlloc, CoTaskMemFree. The block that shell and COM
// functions hand to their callers; freeing null does nothing.
#pragma once

#include "platform/base/win_types.h"
#include "platform/combase/combase_guid.h"

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// COM apartments and object creation (combaseapi.h): CoInitializeEx, CoUninitialize,
// CoCreateInstance. The classes are CLSID_WICImagingFactory2 (wincodec.h),
// CLSID_MMDeviceEnumerator (mmdeviceapi.h), CLSID_MSH264EncoderMFT (wmcodecdsp.h),
// CLSID_NetFwPolicy2 and CLSID_NetFwRule (netfw.h), CLSID_ShellLink (shobjidl_link.h),
// CLSID_FileOpenDialog (shobjidl_file_dialog.h).
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;  // accepted; there is no OLE 1.0 to turn off
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

struct IUnknown;
// S_OK the first time on a thread, S_FALSE again; RPC_E_CHANGED_MODE for the other apartment.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
// E_POINTER for a null ppv; REGDB_E_CLASSNOTREG for an unknown class; E_NOINTERFACE for an
// interface the class does not offer; CO_E_NOTINITIALIZED without CoInitializeEx on the thread.
HRESULT CoCreateInstance(const GUID& rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, const GUID& riid, LPVOID* ppv);
