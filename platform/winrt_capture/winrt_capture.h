// Windows.Graphics.Capture as the capture code calls it (windows.graphics.capture.h,
// windows.graphics.capture.interop.h, windows.graphics.directx.direct3d11.interop.h,
// inspectable.h, winstring.h, roapi.h): RoGetActivationFactory for the capture item and frame
// pool classes, WindowsCreateString / WindowsDeleteString, CreateDirect3D11DeviceFromDXGIDevice,
// IGraphicsCaptureItemInterop::CreateForMonitor, the free-threaded frame pool with FrameArrived
// and TryGetNextFrame, the session with its cursor and border interfaces, frames and surfaces.
//
// A monitor is a rectangle of the default desktop's X display. StartCapture starts one thread
// that reads the rectangle (the desktop duplication's XShm source), first at once and then after
// every XDamage change, into a new texture of the pool's device per frame; the pool keeps its
// newest `numberOfBuffers` frames. While cursor capture is on (the default, as on Windows) the
// XFixes pointer is drawn into each frame, and its moves and image changes bring frames too; a
// still screen brings none. A monitor whose size changes goes on delivering frames of the
// new size (ContentSize and surface). Windows are not captured (CreateForWindow: E_NOTIMPL). The
// machine model's "capture/wgc" file registers the classes: without a line "registered" (or with
// "unregistered") both activations fail with REGDB_E_CLASSNOTREG, as on a Windows without them,
// so captures use desktop duplication; "no-border" takes the third session interface away.
#pragma once

#include <cstdint>

#include "platform/combase/objidl.h"
#include "platform/d3d11/d3d11.h"
#include "platform/dxgi/dxgi_surface.h"


using INT32 = std::int32_t;
using INT64 = std::int64_t;

// Strings of the Windows Runtime (winstring.h).
struct HSTRING__;
using HSTRING = HSTRING__*;
HRESULT WindowsCreateString(const WCHAR* sourceString, UINT32 length, HSTRING* string);
HRESULT WindowsDeleteString(HSTRING string);

struct IInspectable : IUnknown {
  static constexpr GUID kIid = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
};
struct IAgileObject : IUnknown {
  static constexpr GUID kIid = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
};
struct IClosable : IInspectable {
  static constexpr GUID kIid = {0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};
  virtual HRESULT Close() = 0;
};

// REGDB_E_CLASSNOTREG for a class that is not registered; E_NOINTERFACE for an interface its
// factory does not offer.
HRESULT RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory);

struct SizeInt32 {
  INT32 Width;
  INT32 Height;
};
struct EventRegistrationToken {
  INT64 value;
};
enum DirectXPixelFormat : INT32 {
  DirectXPixelFormat_R16G16B16A16Float = 10,
  DirectXPixelFormat_B8G8R8A8UIntNormalized = 87,
};

struct IDirect3DDevice : IInspectable {
  static constexpr GUID kIid = {0xa37624ab, 0x8d5f, 0x4650, {0x9d, 0x3e, 0x9e, 0xae, 0x3d, 0x9b, 0xc6, 0x70}};
};
struct IDirect3DSurface : IInspectable {
  static constexpr GUID kIid = {0x0bf4a146, 0x13c1, 0x4694, {0xbe, 0xe3, 0x7a, 0xbf, 0x15, 0xea, 0xf5, 0x86}};
};
// On a device or surface: the Direct3D object inside (ID3D11Device, ID3D11Texture2D).
struct IDirect3DDxgiInterfaceAccess : IUnknown {
  static constexpr GUID kIid = {0xa9b3d012, 0x3df2, 0x4ee3, {0xb8, 0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1}};
  virtual HRESULT GetInterface(REFIID iid, void** p) = 0;
};
// E_INVALIDARG for an object that is not one of this platform's Direct3D 11 devices.
HRESULT CreateDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgiDevice, IInspectable** graphicsDevice);

struct IGraphicsCaptureItem : IInspectable {
  static constexpr GUID kIid = {0x79c3f95b, 0x31f7, 0x4ec2, {0xa4, 0x64, 0x63, 0x2e, 0xf5, 0xd3, 0x07, 0x60}};
  virtual HRESULT get_Size(SizeInt32* value) = 0;
};
// The factory of "Windows.Graphics.Capture.GraphicsCaptureItem".
struct IGraphicsCaptureItemInterop : IUnknown {
  static constexpr GUID kIid = {0x3628e81b, 0x3cac, 0x4c60, {0xb7, 0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56}};
  virtual HRESULT CreateForWindow(HWND window, REFIID iid, void** result) = 0;
  // E_INVALIDARG for a monitor handle no display has.
  virtual HRESULT CreateForMonitor(HMONITOR monitor, REFIID iid, void** result) = 0;
};

struct IDirect3D11CaptureFrame : IInspectable {
  static constexpr GUID kIid = {0xfa50c623, 0x38da, 0x4b32, {0xac, 0xf3, 0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e}};
  virtual HRESULT get_Surface(IDirect3DSurface** value) = 0;
  virtual HRESULT get_ContentSize(SizeInt32* value) = 0;
};

struct IGraphicsCaptureSession : IInspectable {
  static constexpr GUID kIid = {0x814e42a9, 0xf70f, 0x4ad7, {0x93, 0x9b, 0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d}};
  // E_ILLEGAL_METHOD_CALL once closed.
  virtual HRESULT StartCapture() = 0;
};
struct IGraphicsCaptureSession2 : IInspectable {
  static constexpr GUID kIid = {0x2c39ae40, 0x7d2e, 0x5044, {0x80, 0x4e, 0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e}};
  virtual HRESULT get_IsCursorCaptureEnabled(BOOL* value) = 0;
  // The pointer is drawn into frames while on; the X server's cursor stays out of the image.
  virtual HRESULT put_IsCursorCaptureEnabled(BOOL value) = 0;
};
struct IGraphicsCaptureSession3 : IInspectable {
  static constexpr GUID kIid = {0xf2cdd966, 0x22ae, 0x5ea1, {0x95, 0x96, 0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe}};
  virtual HRESULT get_IsBorderRequired(BOOL* value) = 0;
  virtual HRESULT put_IsBorderRequired(BOOL value) = 0;
};

struct IDirect3D11CaptureFramePool;
// TypedEventHandler<Direct3D11CaptureFramePool, IInspectable>: called on the capture's thread.
struct IFrameArrivedHandler : IUnknown {
  static constexpr GUID kIid = {0x51a947f7, 0x79cf, 0x5a3e, {0xa3, 0xa5, 0x12, 0x89, 0xcf, 0xa6, 0xdf, 0xe8}};
  virtual HRESULT Invoke(IDirect3D11CaptureFramePool* sender, IInspectable* args) = 0;
};

struct IDirect3D11CaptureFramePool : IInspectable {
  static constexpr GUID kIid = {0x24eb6d22, 0x1975, 0x422e, {0x82, 0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24}};
  // S_OK with a null frame when none is waiting; RO_E_CLOSED once closed.
  virtual HRESULT TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
  virtual HRESULT add_FrameArrived(IFrameArrivedHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT remove_FrameArrived(EventRegistrationToken token) = 0;
  // One session per pool (a second: E_ILLEGAL_METHOD_CALL).
  virtual HRESULT CreateCaptureSession(IGraphicsCaptureItem* item, IGraphicsCaptureSession** result) = 0;
};
// The second statics interface of "Windows.Graphics.Capture.Direct3D11CaptureFramePool".
struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
  static constexpr GUID kIid = {0x589b103f, 0x6bbc, 0x5df5, {0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5}};
  // E_INVALIDARG for another format, buffers outside 1..16 or an empty size.
  virtual HRESULT CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat pixelFormat, INT32 numberOfBuffers,
                                     SizeInt32 size, IDirect3D11CaptureFramePool** result) = 0;
};

constexpr HRESULT RO_E_CLOSED = static_cast<HRESULT>(0x80000013);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000E);
