#include "platform/base/win_errors.h"
#include "platform/combase/combaseapi.h"
#include "platform/mftransform/wmcodecdsp.h"
#include "platform/mmdevapi/mmdeviceapi.h"
#include "platform/netfw/netfw.h"
#include "platform/shell32/exdisp.h"
#include "platform/shell32/shobjidl_file_dialog.h"
#include "platform/shell32/shobjidl_link.h"
#include "platform/windowscodecs/wincodec.h"

namespace {
thread_local int gComInitCount = 0;
thread_local DWORD gComModel = COINIT_MULTITHREADED;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (gComInitCount > 0 && gComModel != model) return RPC_E_CHANGED_MODE;
  gComModel = model;
  return gComInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (gComInitCount > 0) --gComInitCount;
}

HRESULT CoCreateInstance(const GUID& rclsid, IUnknown* pUnkOuter, DWORD, const GUID& riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (gComInitCount == 0) return CO_E_NOTINITIALIZED;
  if (IsEqualGUID(rclsid, CLSID_NetFwPolicy2) || IsEqualGUID(rclsid, CLSID_NetFwRule)) {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return brindle::platform::CreateFirewallObject(rclsid, riid, ppv);
  }
  if (IsEqualGUID(rclsid, CLSID_FileOpenDialog)) {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return brindle::platform::CreateFileOpenDialog(riid, ppv);
  }
  if (IsEqualGUID(rclsid, CLSID_ShellLink)) {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return brindle::platform::CreateShellLinkObject(riid, ppv);
  }
  if (IsEqualGUID(rclsid, CLSID_ShellWindows)) {
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return brindle::platform::CreateShellWindows(riid, ppv);
  }
  const bool wic = IsEqualGUID(rclsid, CLSID_WICImagingFactory2);
  const bool audio = IsEqualGUID(rclsid, CLSID_MMDeviceEnumerator);
  const bool h264Encoder = IsEqualGUID(rclsid, CLSID_MSH264EncoderMFT);
  if (!wic && !audio && !h264Encoder) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (h264Encoder) {
    IMFTransform* transform = brindle::platform::CreateSystemH264Encoder();
    const HRESULT hr = transform->QueryInterface(riid, ppv);
    transform->Release();
    return hr;
  }
  if (wic) {
    if (!IsEqualGUID(riid, IID_IWICImagingFactory)) return E_NOINTERFACE;
    *ppv = brindle::platform::CreateWicImagingFactory();
  } else {
    if (!IsEqualGUID(riid, IID_IMMDeviceEnumerator)) return E_NOINTERFACE;
    *ppv = brindle::platform::CreateMMDeviceEnumerator();
  }
  return S_OK;
}
