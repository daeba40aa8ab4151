// Audio endpoints (mmdeviceapi.h): the MMDeviceEnumerator class through CoCreateInstance
// (combaseapi.h), IMMDeviceEnumerator::GetDefaultAudioEndpoint and IMMDevice::Activate for
// IAudioClient (audioclient.h).
//
// The render endpoints are the sound server's sinks; the default one is the server's default
// sink. Only the default render endpoint is offered, and only for loopback capture.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

inline constexpr GUID CLSID_MMDeviceEnumerator = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
inline constexpr GUID IID_IMMDeviceEnumerator = {
    0xa95664d2, 0x9614, 0x4f35, {0xa7, 0x46, 0xde, 0x8d, 0xb6, 0x36, 0x17, 0xe6}};

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no endpoint of the asked kind exists.
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490);

struct PROPVARIANT;

struct IMMDevice : IUnknown {
  // IID_IAudioClient only (E_NOINTERFACE otherwise); E_POINTER for a null ppInterface;
  // activation parameters must be null (E_INVALIDARG).
  virtual HRESULT Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams, void** ppInterface) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  // E_POINTER for a null ppEndpoint; E_INVALIDARG for an unknown flow or role; E_NOTFOUND when
  // no render endpoint exists (also when the sound server cannot be reached). eCapture is not
  // offered here and gives E_NOTFOUND.
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) = 0;
};

namespace brindle::platform {
// The class object behind CLSID_MMDeviceEnumerator, for CoCreateInstance.
IMMDeviceEnumerator* CreateMMDeviceEnumerator();
}  // namespace brindle::platform
