// DXGI (dxgi.h, dxgi1_2.h ... dxgi1_6.h), the subset that lists adapters and outputs:
// CreateDXGIFactory1; IDXGIFactory1::EnumAdapters1, IDXGIFactory4::EnumAdapterByLuid,
// IDXGIFactory6::EnumAdapterByGpuPreference; IDXGIAdapter1 (GetDesc1, EnumOutputs);
// IDXGIOutput, IDXGIOutput1 and IDXGIOutput6 (GetDesc, GetDesc1); IDXGIObject::GetParent.
// Desktop duplication (IDXGIOutput1::DuplicateOutput, IDXGIOutput5::DuplicateOutput1) is declared
// in dxgi_duplication.h, the Direct3D side (IDXGIDevice, IDXGIResource, IDXGISurface1) in
// dxgi_surface.h.
// Every interface answers QueryInterface for itself and the interfaces it derives from; each
// interface's kIid stands for __uuidof.
//
// The adapters and outputs are those of the display topology (display_topology.h): the X
// display's RandR monitors, or a machine-model fixture.
#pragma once

#include "platform/advapi32/securitybaseapi.h"
#include "platform/base/windef.h"
#include "platform/combase/objidl.h"
#include "platform/dxgi/dxgiformat.h"

constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001);

enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
  DXGI_MODE_ROTATION_ROTATE90 = 2,
  DXGI_MODE_ROTATION_ROTATE180 = 3,
  DXGI_MODE_ROTATION_ROTATE270 = 4,
};

enum DXGI_COLOR_SPACE_TYPE {
  DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 = 0,
  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709 = 5,
  DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 = 12,
};

enum DXGI_GPU_PREFERENCE {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
};

constexpr UINT DXGI_ADAPTER_FLAG_SOFTWARE = 2;

struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};

struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
};

struct DXGI_OUTPUT_DESC1 {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
  UINT BitsPerColor;
  DXGI_COLOR_SPACE_TYPE ColorSpace;
  float RedPrimary[2];
  float GreenPrimary[2];
  float BluePrimary[2];
  float WhitePoint[2];
  float MinLuminance;
  float MaxLuminance;
  float MaxFullFrameLuminance;
};

struct IDXGIObject : IUnknown {
  static constexpr GUID kIid = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
  // E_NOINTERFACE for an object without a parent (a factory).
  virtual HRESULT GetParent(REFIID riid, void** ppParent) = 0;
};

struct IDXGIOutput : IDXGIObject {
  static constexpr GUID kIid = {0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
};

struct IDXGIOutputDuplication;

struct IDXGIOutput1 : IDXGIOutput {
  static constexpr GUID kIid = {0x00cddea8, 0x939b, 0x4b83, {0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66, 0x66, 0xcc}};
  // pDevice is a Direct3D 11 device (dxgi_duplication.h gives the results).
  virtual HRESULT DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutputDuplication) = 0;
};

struct IDXGIOutput5 : IDXGIOutput1 {
  static constexpr GUID kIid = {0x80a07424, 0xab52, 0x42eb, {0x83, 0x3c, 0x0c, 0x42, 0xfd, 0x28, 0x2d, 0x98}};
  // The first of SupportedFormats the output can deliver becomes the frames' format; Flags 0.
  virtual HRESULT DuplicateOutput1(IUnknown* pDevice, UINT Flags, UINT SupportedFormatsCount,
                                   const DXGI_FORMAT* pSupportedFormats,
                                   IDXGIOutputDuplication** ppOutputDuplication) = 0;
};

struct IDXGIOutput6 : IDXGIOutput5 {
  static constexpr GUID kIid = {0x068346e8, 0xaaec, 0x4b84, {0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1}};
  virtual HRESULT GetDesc1(DXGI_OUTPUT_DESC1* pDesc) = 0;
};

struct IDXGIAdapter : IDXGIObject {
  static constexpr GUID kIid = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
  // DXGI_ERROR_NOT_FOUND past the last output.
  virtual HRESULT EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
};

struct IDXGIAdapter1 : IDXGIAdapter {
  static constexpr GUID kIid = {0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* pDesc) = 0;
};

struct IDXGIFactory1 : IDXGIObject {
  static constexpr GUID kIid = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) = 0;
};

struct IDXGIFactory4 : IDXGIFactory1 {
  static constexpr GUID kIid = {0x1bc6ea02, 0xef36, 0x464f, {0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a}};
  virtual HRESULT EnumAdapterByLuid(LUID AdapterLuid, REFIID riid, void** ppvAdapter) = 0;
};

struct IDXGIFactory6 : IDXGIFactory4 {
  static constexpr GUID kIid = {0xc1b6694f, 0xff09, 0x44a9, {0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17}};
  virtual HRESULT EnumAdapterByGpuPreference(UINT Adapter, DXGI_GPU_PREFERENCE GpuPreference, REFIID riid,
                                             void** ppvAdapter) = 0;
};

// E_POINTER for a null out pointer, E_NOINTERFACE for an interface other than the factories.
HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory);

#include "platform/dxgi/dxgi_duplication.h"
#include "platform/dxgi/dxgi_surface.h"
