// Media Foundation objects (mfobjects.h): IMFAttributes, IMFMediaType, IMFMediaBuffer,
// IMF2DBuffer, IMFSample, IMFMediaEvent, IMFMediaEventGenerator, IMFAsyncResult,
// IMFAsyncCallback, IMFActivate, IMFCollection, IMFDXGIDeviceManager. The subset the encoder
// calls; each object answers QueryInterface for the interfaces it derives from.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

using REFGUID = const GUID&;
using MediaEventType = DWORD;
using LONGLONG_TIME = LONGLONG;

constexpr HRESULT MF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D36B1);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5);
constexpr HRESULT MF_E_NO_MORE_TYPES = static_cast<HRESULT>(0xC00D36B9);
constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36BA);
constexpr HRESULT MF_E_BAD_STARTUP_VERSION = static_cast<HRESULT>(0xC00D36E3);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6);
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = static_cast<HRESULT>(0xC00D36EC);
constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = static_cast<HRESULT>(0xC00D3E80);
constexpr HRESULT MF_E_MULTIPLE_SUBSCRIBERS = static_cast<HRESULT>(0xC00D3E83);
constexpr HRESULT MF_E_SHUTDOWN = static_cast<HRESULT>(0xC00D3E85);
constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = static_cast<HRESULT>(0xC00D6D60);
constexpr HRESULT MF_E_TRANSFORM_STREAM_CHANGE = static_cast<HRESULT>(0xC00D6D61);
constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = static_cast<HRESULT>(0xC00D6D72);
constexpr HRESULT MF_E_TRANSFORM_ASYNC_LOCKED = static_cast<HRESULT>(0xC00D6D77);

// Media event types.
constexpr MediaEventType MEError = 1;
constexpr MediaEventType METransformNeedInput = 601;
constexpr MediaEventType METransformHaveOutput = 602;

constexpr DWORD MF_EVENT_FLAG_NO_WAIT = 0x1;

struct IMFAttributes : IUnknown {
  static constexpr GUID kIid = {0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
  // MF_E_ATTRIBUTENOTFOUND for a missing key, MF_E_INVALIDTYPE for a key of another type.
  virtual HRESULT GetUINT32(REFGUID guidKey, UINT32* punValue) = 0;
  virtual HRESULT GetUINT64(REFGUID guidKey, UINT64* punValue) = 0;
  virtual HRESULT GetGUID(REFGUID guidKey, GUID* pguidValue) = 0;
  // A CoTaskMemAlloc copy with its NUL; the length leaves the NUL out.
  virtual HRESULT GetAllocatedString(REFGUID guidKey, LPWSTR* ppwszValue, UINT32* pcchLength) = 0;
  // MF_E_BUFFERTOOSMALL when cbBufSize is smaller than the blob.
  virtual HRESULT GetBlob(REFGUID guidKey, UINT8* pBuf, UINT32 cbBufSize, UINT32* pcbBlobSize) = 0;
  virtual HRESULT SetUINT32(REFGUID guidKey, UINT32 unValue) = 0;
  virtual HRESULT SetUINT64(REFGUID guidKey, UINT64 unValue) = 0;
  virtual HRESULT SetGUID(REFGUID guidKey, REFGUID guidValue) = 0;
  virtual HRESULT SetString(REFGUID guidKey, LPCWSTR wszValue) = 0;
  virtual HRESULT SetBlob(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) = 0;
  // S_OK also when the key was absent.
  virtual HRESULT DeleteItem(REFGUID guidKey) = 0;
  virtual HRESULT GetCount(UINT32* pcItems) = 0;
};

struct IMFMediaType : IMFAttributes {
  static constexpr GUID kIid = {0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
};

struct IMFMediaBuffer : IUnknown {
  static constexpr GUID kIid = {0x045fa593, 0x8799, 0x42b8, {0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07}};
  // MF_E_INVALIDREQUEST is not modelled: a second Lock gives the same pointer, as on Windows.
  virtual HRESULT Lock(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* pcbCurrentLength) = 0;
  // E_INVALIDARG beyond the buffer's maximum length.
  virtual HRESULT SetCurrentLength(DWORD cbCurrentLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
};

struct IMF2DBuffer : IUnknown {
  static constexpr GUID kIid = {0x7dc9d5f9, 0x9ed9, 0x44ec, {0x9b, 0xbf, 0x06, 0x00, 0xbb, 0x58, 0x9f, 0xbb}};
  virtual HRESULT GetContiguousLength(DWORD* pcbLength) = 0;
};

// The surface behind a buffer of MFCreateDXGISurfaceBuffer, as hardware transforms read it.
struct IMFDXGIBuffer : IUnknown {
  static constexpr GUID kIid = {0xe7174cfa, 0x1c9e, 0x48b1, {0x88, 0x66, 0x62, 0x62, 0x26, 0xbf, 0xc2, 0x58}};
  virtual HRESULT GetResource(REFIID riid, LPVOID* ppvObject) = 0;
  virtual HRESULT GetSubresourceIndex(UINT* puSubresource) = 0;
};

struct IMFSample : IMFAttributes {
  static constexpr GUID kIid = {0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
  // MF_E_NO_SAMPLE_TIMESTAMP before SetSampleTime.
  virtual HRESULT GetSampleTime(LONGLONG* phnsSampleTime) = 0;
  virtual HRESULT SetSampleTime(LONGLONG hnsSampleTime) = 0;
  virtual HRESULT GetSampleDuration(LONGLONG* phnsSampleDuration) = 0;
  virtual HRESULT SetSampleDuration(LONGLONG hnsSampleDuration) = 0;
  virtual HRESULT GetBufferCount(DWORD* pdwBufferCount) = 0;
  // E_INVALIDARG past the last buffer.
  virtual HRESULT GetBufferByIndex(DWORD dwIndex, IMFMediaBuffer** ppBuffer) = 0;
  // One buffer is handed out as it is; several are copied into one new memory buffer.
  virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** ppBuffer) = 0;
  virtual HRESULT AddBuffer(IMFMediaBuffer* pBuffer) = 0;
  virtual HRESULT GetTotalLength(DWORD* pcbTotalLength) = 0;
};

struct IMFMediaEvent : IMFAttributes {
  static constexpr GUID kIid = {0xdf598932, 0xf10c, 0x4e39, {0xbb, 0xa2, 0xc3, 0x08, 0xf1, 0x01, 0xda, 0xa3}};
  virtual HRESULT GetType(MediaEventType* pmet) = 0;
  virtual HRESULT GetStatus(HRESULT* phrStatus) = 0;
};

struct IMFAsyncResult : IUnknown {
  static constexpr GUID kIid = {0xac6b7889, 0x0740, 0x4d51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6}};
  virtual HRESULT GetState(IUnknown** ppunkState) = 0;
  virtual HRESULT GetStatus() = 0;
};

struct IMFAsyncCallback : IUnknown {
  static constexpr GUID kIid = {0xa27003cf, 0x2354, 0x4f2a, {0x8d, 0x6a, 0xab, 0x7c, 0xff, 0x15, 0x43, 0x7e}};
  virtual HRESULT GetParameters(DWORD* pdwFlags, DWORD* pdwQueue) = 0;
  // Called on a thread of the event source, never on the thread that called BeginGetEvent.
  virtual HRESULT Invoke(IMFAsyncResult* pAsyncResult) = 0;
};

struct IMFMediaEventGenerator : IUnknown {
  static constexpr GUID kIid = {0x2cd0bd52, 0xbcd5, 0x4b89, {0xb6, 0x2c, 0xea, 0xdc, 0x0c, 0x03, 0x1e, 0x7d}};
  // Blocks until an event is queued, unless MF_EVENT_FLAG_NO_WAIT (MF_E_NO_EVENTS_AVAILABLE);
  // MF_E_MULTIPLE_SUBSCRIBERS while a BeginGetEvent is pending; MF_E_SHUTDOWN after shut-down.
  virtual HRESULT GetEvent(DWORD dwFlags, IMFMediaEvent** ppEvent) = 0;
  virtual HRESULT BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) = 0;
};

struct IMFActivate : IMFAttributes {
  static constexpr GUID kIid = {0x7fee9e9a, 0x4a89, 0x47a6, {0x89, 0x9c, 0xb6, 0xa5, 0x3a, 0x70, 0xfb, 0x67}};
  virtual HRESULT ActivateObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT ShutdownObject() = 0;
  virtual HRESULT DetachObject() = 0;
};

struct IMFCollection : IUnknown {
  static constexpr GUID kIid = {0x5bc8a76b, 0x869a, 0x46a3, {0x9b, 0x03, 0xfa, 0x21, 0x8a, 0x66, 0xae, 0xbe}};
  virtual HRESULT GetElementCount(DWORD* pcElements) = 0;
};

struct IMFDXGIDeviceManager : IUnknown {
  static constexpr GUID kIid = {0xeb533d5d, 0x2db6, 0x40f8, {0x97, 0xa9, 0x49, 0x46, 0x92, 0x01, 0x4f, 0x07}};
  // E_INVALIDARG for a token other than the manager's, or a device that is no Direct3D 11 device.
  virtual HRESULT ResetDevice(IUnknown* pUnkDevice, UINT resetToken) = 0;
};
