// DXGI's view of Direct3D objects (dxgi.h, dxgi1_2.h): IDXGIDevice::GetAdapter on a Direct3D 11
// device; IDXGIDeviceSubObject::GetDevice, IDXGIResource and IDXGISurface1 (GetDC, ReleaseDC) on
// its textures. The objects are those of platform/d3d11, which answer QueryInterface for these.
#pragma once

#include "platform/dxgi/dxgi.h"

struct IDXGIDevice : IDXGIObject {
  static constexpr GUID kIid = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
  // The adapter the device was created on (a new reference); E_INVALIDARG for a null pointer.
  virtual HRESULT GetAdapter(IDXGIAdapter** pAdapter) = 0;
};

struct IDXGIDeviceSubObject : IDXGIObject {
  static constexpr GUID kIid = {0x3d3e0379, 0xf9de, 0x4d58, {0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6}};
  // The device that made the object, as riid (ID3D11Device or IDXGIDevice).
  virtual HRESULT GetDevice(REFIID riid, void** ppDevice) = 0;
};

struct IDXGIResource : IDXGIDeviceSubObject {
  static constexpr GUID kIid = {0x035f3ab4, 0x482e, 0x4e50, {0xb4, 0x1f, 0x8a, 0x7f, 0x8b, 0xd8, 0x96, 0x0b}};
};

struct IDXGISurface : IDXGIDeviceSubObject {
  static constexpr GUID kIid = {0xcafcb56c, 0x6ac3, 0x4889, {0xbf, 0x47, 0x9e, 0x23, 0xbb, 0xd2, 0x60, 0xec}};
};

struct IDXGISurface1 : IDXGISurface {
  static constexpr GUID kIid = {0x4ae63092, 0x6327, 0x4c1b, {0x80, 0xae, 0xbf, 0xe1, 0x2e, 0xa3, 0x2b, 0x86}};
  // The texture must be B8G8R8A8_UNORM with D3D11_RESOURCE_MISC_GDI_COMPATIBLE, else
  // DXGI_ERROR_INVALID_CALL; so is a second GetDC before ReleaseDC. The DC draws straight into the
  // texture until ReleaseDC. Discard TRUE only says the old pixels are not needed (they stay).
  virtual HRESULT GetDC(BOOL Discard, HDC* phdc) = 0;
  // DXGI_ERROR_INVALID_CALL without a GetDC before it. The dirty rectangle is not needed here.
  virtual HRESULT ReleaseDC(RECT* pDirtyRect) = 0;
};
