// Desktop duplication (dxgi1_2.h, dxgi1_5.h): IDXGIOutput1::DuplicateOutput,
// IDXGIOutput5::DuplicateOutput1 and IDXGIOutputDuplication (AcquireNextFrame, ReleaseFrame).
// The dirty-rectangle, move-rectangle and pointer-shape calls are not provided.
//
// A duplication shows the X display of the input desktop (desktop_model.h) through the calling
// thread's own X connection: MIT-SHM images of the output's rectangle, XDamage for new frames,
// XFixes for the pointer and RandR for configuration changes. Results come from their causes:
//   DuplicateOutput   E_INVALIDARG   null device or out pointer, a device of another kind, or the
//                                    output already duplicated in this process
//                     E_ACCESSDENIED the input desktop is not "Default" and the process is not
//                                    LocalSystem
//                     DXGI_ERROR_UNSUPPORTED  the output is not attached, or DuplicateOutput1 was
//                                    given no format it can deliver (an HDR output: the model's
//                                    HDR formats, FP16, R10G10B10A2 and B8G8R8A8 by default; any
//                                    other output: B8G8R8A8)
//                     DXGI_ERROR_NOT_CURRENTLY_AVAILABLE  no X display shows the input desktop
//   AcquireNextFrame  DXGI_ERROR_WAIT_TIMEOUT  nothing new within the timeout (the first call
//                                    returns the image at once)
//                     DXGI_ERROR_ACCESS_LOST  a RandR change, a desktop switch, a lost server or
//                                    an image outside the screen
//                     DXGI_ERROR_INVALID_CALL  a frame acquired and not released
// Any call can also fail as the machine model's fault script says (capture_model.h).
#pragma once

#include "platform/dxgi/dxgi.h"
#include "platform/dxgi/dxgi_surface.h"

constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000A);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = static_cast<HRESULT>(0x887A0020);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022);
constexpr HRESULT DXGI_ERROR_ACCESS_LOST = static_cast<HRESULT>(0x887A0026);
constexpr HRESULT DXGI_ERROR_WAIT_TIMEOUT = static_cast<HRESULT>(0x887A0027);
constexpr HRESULT DXGI_ERROR_SESSION_DISCONNECTED = static_cast<HRESULT>(0x887A0028);

struct DXGI_OUTDUPL_POINTER_POSITION {
  POINT Position;
  BOOL Visible;
};

struct DXGI_OUTDUPL_FRAME_INFO {
  LARGE_INTEGER LastPresentTime;
  // Non-zero when the pointer moved or changed shape since the last frame (a QPC time).
  LARGE_INTEGER LastMouseUpdateTime;
  UINT AccumulatedFrames;
  BOOL RectsCoalesced;
  BOOL ProtectedContentMaskedOut;
  DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
  UINT TotalMetadataBufferSize;
  UINT PointerShapeBufferSize;
};

struct IDXGIOutputDuplication : IDXGIObject {
  static constexpr GUID kIid = {0x191cfac3, 0xa341, 0x470d, {0xb2, 0x6e, 0xa8, 0x64, 0xf4, 0x28, 0x31, 0x9c}};
  // The frame is an IDXGIResource of a texture the duplication owns (B8G8R8A8_UNORM, or the HDR
  // format DuplicateOutput1 chose), valid until ReleaseFrame. A rotated output's frame is the
  // unrotated image, as DXGI delivers it.
  virtual HRESULT AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                   IDXGIResource** ppDesktopResource) = 0;
  // DXGI_ERROR_INVALID_CALL without an acquired frame.
  virtual HRESULT ReleaseFrame() = 0;
};
