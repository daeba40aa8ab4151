// COM's object base and byte streams (unknwn.h, objidl.h, combaseapi.h): IUnknown (reference
// counting, and QueryInterface, which answers E_NOINTERFACE unless an object offers more),
// IStream (Read, Write, Seek, Stat), CreateStreamOnHGlobal (a growable stream in memory; only a
// null HGLOBAL is accepted, the stream owning its memory).
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/kernel32/winbase_resource.h"

using REFGUID = const GUID&;

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  // E_POINTER for a null out pointer; E_NOINTERFACE (and null) for an interface not offered.
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
  WCHAR* pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
};

struct IStream : IUnknown {
  // S_OK; S_FALSE when fewer bytes than asked remain. E_POINTER for a null buffer.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  // STG_E_ACCESSDENIED on a stream over fixed memory that would have to grow.
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  // STG_E_INVALIDFUNCTION for an unknown origin or a position before the start.
  virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

// E_POINTER for a null out pointer, E_INVALIDARG for a non-null hGlobal or fDeleteOnRelease false.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
