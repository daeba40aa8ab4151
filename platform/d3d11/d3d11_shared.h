// Resources shared between processes by name (d3d11_1.h, dxgi1_2.h): ID3D11Device1::
// OpenSharedResourceByName, IDXGIResource1::CreateSharedHandle and IDXGIKeyedMutex on textures
// created with D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE.
//
// A shared texture's pixels live in a POSIX shared-memory segment (mode 0600) that every process
// opening the name maps; the keyed mutex is a process-shared robust mutex in the same segment.
// "Local\" names are per Windows session and "Global\" names machine-wide, both inside the
// machine model. The name goes with the last texture or handle that holds it, in any process.
//
//   call                        result
//   CreateSharedHandle          E_INVALIDARG without a name or on a texture that is not shared;
//                               DXGI_ERROR_NAME_ALREADY_EXISTS when the name is taken
//   OpenSharedResourceByName    E_INVALIDARG for a name nothing shares; E_NOINTERFACE for an
//                               interface other than ID3D11Texture2D or ID3D11Resource
//   AcquireSync                 S_OK; WAIT_TIMEOUT when the key did not come in time;
//                               WAIT_ABANDONED when the holder ended without releasing (the
//                               caller then holds it); DXGI_ERROR_INVALID_CALL when this
//                               object holds it already
//   ReleaseSync                 S_OK; DXGI_ERROR_INVALID_CALL when this object does not hold it
#pragma once

#include "platform/d3d11/d3d11.h"
#include "platform/dxgi/dxgi_surface.h"

constexpr DWORD DXGI_SHARED_RESOURCE_READ = 0x80000000;
constexpr DWORD DXGI_SHARED_RESOURCE_WRITE = 1;
constexpr HRESULT DXGI_ERROR_NAME_ALREADY_EXISTS = static_cast<HRESULT>(0x887A002C);
// AcquireSync's non-error results are the wait results, as HRESULT values.
constexpr HRESULT DXGI_KEYED_WAIT_ABANDONED = static_cast<HRESULT>(0x00000080);
constexpr HRESULT DXGI_KEYED_WAIT_TIMEOUT = static_cast<HRESULT>(0x00000102);

struct ID3D11Device1 : ID3D11Device {
  static constexpr GUID kIid = {0xa04bfb29, 0x08ef, 0x43d6, {0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86}};
  virtual HRESULT OpenSharedResourceByName(LPCWSTR lpName, DWORD dwDesiredAccess, REFIID returnedInterface,
                                           void** ppResource) = 0;
};

struct IDXGIResource1 : IDXGIResource {
  static constexpr GUID kIid = {0x30961379, 0x4609, 0x4a41, {0x99, 0x8e, 0x54, 0xfe, 0x56, 0x7e, 0xe0, 0xc1}};
  // The handle keeps the name alive until CloseHandle.
  virtual HRESULT CreateSharedHandle(const SECURITY_ATTRIBUTES* pAttributes, DWORD dwAccess, LPCWSTR lpName,
                                     HANDLE* pHandle) = 0;
};

struct IDXGIKeyedMutex : IDXGIDeviceSubObject {
  static constexpr GUID kIid = {0x9d8e1289, 0xd7b3, 0x465f, {0x81, 0x26, 0x25, 0x0e, 0x34, 0x9a, 0xf8, 0x5d}};
  virtual HRESULT AcquireSync(UINT64 Key, DWORD dwMilliseconds) = 0;
  virtual HRESULT ReleaseSync(UINT64 Key) = 0;
};
